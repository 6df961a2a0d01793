// MSW and ADAPTIVEMSW: the first windows, the state checks, the entry points
// and the batch forms. The lane kernels are compiled here, once per lane
// count, and shared by every batch capacity.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/sine_wave/adaptivemsw.hpp"
#include "indicators/sine_wave/msw.hpp"

namespace ovira::msw {

// Takes the transform of x[0 .. p-1] directly. It uses the literal rows when p is in the table and
// computed rows otherwise, with 8 accumulator lanes from p = 8 and 4 below. For p = 4 the rows are
// computed, 4 lanes are used, w = pi/2, wi = 1 and wr is the rounding residue of cos(pi/2).
State State::first_window(const double* x, std::uint64_t p) {
  OVIRA_CHECK(p >= 1);
  const std::size_t n = static_cast<std::size_t>(p);
  State s;
  const auto dft = [&](const double* c, const double* si) {
    const auto [rp, ip] = n >= 8 ? sine_wave::window_dft<8>(x, c, si, n) : sine_wave::window_dft<4>(x, c, si, n);
    s.rp = rp;
    s.ip = ip;
  };
  if (sine_wave::in_table(p)) {
    dft(sine_wave::table_cos(p).data(), sine_wave::table_sin(p).data());
  } else {
    const sine_wave::Rows rows = sine_wave::compute_twiddles(p, 1.0 / static_cast<double>(p));
    dft(rows.cos.data(), rows.sin.data());
  }
  // The angle is (1/p) times 2 pi, the same product order that compute_twiddles uses with inv =
  // 1/p.
  const double w = (1.0 / static_cast<double>(p)) * sine_wave::kTwoPi;
  s.wr = std::cos(w);
  s.wi = std::sin(w);
  return s;
}

// Stores the last p inputs, oldest first, so that a continuation can read the values leaving the
// window, plus owned copies of the period's rows.
Desc::Public Desc::finish(Inputs in, State&& s, const Params& q) {
  const Series x = in[0];
  OVIRA_CHECK(q.period <= x.size());
  sine_wave::Rows rows = sine_wave::twiddle_rows(q.period);
  return Public{s, std::vector<double>(x.end() - static_cast<std::ptrdiff_t>(q.period), x.end()), q.period,
                std::move(rows.cos), std::move(rows.sin)};
}

// Period is checked first, then real, cos_twiddles and sin_twiddles in turn, and only the first
// fault is returned.
std::string IndicatorState::json_check() const {
  if (period == 0) return "`period` is 0, expected at least 1";
  const auto length = [&](const std::vector<double>& v, const char* key) -> std::string {
    if (v.size() == period) return {};
    return std::string("`") + key + "` holds " + std::to_string(v.size()) + " values, expected `period` " +
           std::to_string(period);
  };
  if (std::string p = length(real, "real"); !p.empty()) return p;
  if (std::string p = length(cos_twiddles, "cos_twiddles"); !p.empty()) return p;
  return length(sin_twiddles, "sin_twiddles");
}

OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)
OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::msw

namespace ovira::adaptivemsw {

// Needs at least kWarmUp + 1 prices and one span for each of sine, lead_sine and dc_period.
State State::warm_up(Series x, std::span<const SeriesMut> lead) {
  OVIRA_CHECK(x.size() > hd::kWarmUp && lead.size() == kOutputs + kOptionalOutputs);
  State s;
  s.hd = hd::State::warm_up(x);
  for (std::size_t i = 0; i < hd::kWarmUp; ++i) s.price_buf.push(x[i]);
  // The bar at index kWarmUp is the first one stepped after the discriminator's warm-up. Its price
  // is pushed before window_lines, which treats the newest buffered price as this bar's.
  const double sp = s.hd.update(x[hd::kWarmUp]);
  s.price_buf.push(x[hd::kWarmUp]);
  double sine = 0.0, lead_sine = 0.0;
  window_lines(s.price_buf, sp, sine, lead_sine);
  // The order matches the outputs. A disabled output has an empty span and gets nothing.
  const double values[] = {sine, lead_sine, sp};
  for (std::size_t m = 0; m < lead.size(); ++m)
    if (!lead[m].empty()) lead[m][0] = values[m];
  return s;
}

// Rejects a count below 5; with a count of 5 the next bar's push gives the six prices the shortest
// window needs.
std::string State::json_check() const {
  if (price_buf.count + 1 < kShortest)
    return "`price_buf.count` " + std::to_string(price_buf.count) + " is below " + std::to_string(kShortest - 1) +
           " (a window needs " + std::to_string(kShortest) + " prices)";
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)
OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace ovira::adaptivemsw
