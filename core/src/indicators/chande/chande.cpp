// CMO and VIDYA: warm-ups, public states, whole-input runs, continuations and
// the batch forms. The lane kernels of the two descriptors are compiled here,
// once per lane count, and shared by every batch capacity.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "indicators/chande/cmo.hpp"
#include "indicators/chande/vidya.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"

namespace ovira {

// ---------------------------------------------------------------- CMO
namespace cmo {

State State::warm_up(Series x, std::uint64_t p) {
  OVIRA_CHECK(p < x.size());
  State s;
  for (std::size_t k = 1; k <= p; ++k) {
    const double d = x[k] - x[k - 1];
    s.up_sum = s.up_sum + gain(d);
    s.down_sum = s.down_sum + loss(d);
  }
  s.prev = x[p];
  s.drop_real = x[0];
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace cmo

// ---------------------------------------------------------------- VIDYA
namespace vidya {

State warm_up(Series x, const Params& q, SeriesMut first, SeriesMut short_sma, SeriesMut short_stddev) {
  const std::uint64_t s = q.short_period, l = q.long_period;
  OVIRA_CHECK(s >= 1 && s <= l && l >= 2 && l <= x.size() && first.size() == 1);
  OVIRA_CHECK(short_sma.empty() || short_sma.size() == l - s);
  OVIRA_CHECK(short_stddev.empty() || short_stddev.size() == l - s);
  const double sn = static_cast<double>(s), ln = static_cast<double>(l);
  const double ms = 1.0 / sn, ml = 1.0 / ln;
  double ss = 0.0, qs = 0.0, sl = 0.0, ql = 0.0;
  // The run of trailing inputs equal to x[i] (0 when x[i] is not finite), and
  // whether the short window ending at bar i is flat with numbers for sums.
  double run = 0.0;
  bool short_flat = false;
  for (std::size_t i = 0; i < l; ++i) {
    const double v = x[i], sq = v * v;
    run = v - v == 0.0 ? (i > 0 && v == x[i - 1] ? run + 1.0 : 1.0) : 0.0;
    if (i < s) {
      ss = ss + v;
      qs = qs + sq;
    } else {
      const double o = x[i - s];
      ss = ss + (v - o);
      qs = qs + (sq - o * o);
    }
    sl = sl + v;
    ql = ql + sq;
    if (i + 1 < s) continue;
    short_flat = run >= sn && ss == ss && qs == qs;
    if (short_flat) {
      ss = v * sn;
      qs = sq * sn;
    }
    if (i < s) continue;
    const std::size_t j = i - s;
    if (!short_sma.empty()) short_sma[j] = short_flat ? v : ms * ss;
    if (!short_stddev.empty()) short_stddev[j] = short_flat ? 0.0 : std::sqrt(ms * qs - (ms * ss) * (ms * ss));
  }
  const double newest = x[l - 1];
  const bool long_flat = run >= ln && sl == sl && ql == ql;
  if (long_flat) {
    sl = newest * ln;
    ql = (newest * newest) * ln;
  }
  const double mean_s = ms * ss, mean_l = ml * sl;
  const double var_s = short_flat ? 0.0 : ms * qs - mean_s * mean_s;
  const double var_l = long_flat ? 0.0 : ml * ql - mean_l * mean_l;
  const double sd_s = std::sqrt(var_s), sd_l = std::sqrt(var_l);
  double k0;
  if (var_s != var_s || var_l != var_l) {
    k0 = std::numeric_limits<double>::quiet_NaN();  // a NaN or an infinity in a window
  } else if (std::fabs(sd_l) < stddev::kFloor) {
    k0 = 0.0;
  } else {
    k0 = sd_s / sd_l;
    if (k0 != k0) k0 = 0.0;  // a variance rounded below zero
  }
  const double prev = x[l - 2];
  const double product = (newest - prev) * (k0 * q.alpha);
  first[0] = product + prev;

  State st;
  st.short_state.sma_state.sum = ss;
  st.short_state.sma_state.multiplier = ms;
  st.short_state.sum_sq = qs;
  st.long_state.sma_state.sum = sl;
  st.long_state.sma_state.multiplier = ml;
  st.long_state.sum_sq = ql;
  st.alpha = q.alpha;
  st.prev_vidya = first[0];
  return st;
}

IndicatorState Desc::finish(Inputs in, State&& s, const Params& q) {
  const Series x = in[0];
  const std::uint64_t l = q.long_period;
  OVIRA_CHECK(l <= x.size());
  return {std::move(s), std::vector<double>(x.end() - static_cast<std::ptrdiff_t>(l), x.end()),
          {q.short_period, l}};
}

std::string IndicatorState::json_check() const {
  const std::uint64_t s = periods[0], l = periods[1];
  if (l < 2) return "the long period in `periods` is " + std::to_string(l) + ", expected at least 2";
  if (s < 1 || s > l)
    return "the short period in `periods` is " + std::to_string(s) + ", expected 1 to the long period " +
           std::to_string(l);
  if (real.size() != l)
    return "`real` holds " + std::to_string(real.size()) + " values, expected the long period " + std::to_string(l);
  return {};
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}

// The kernel reads the short period; the state carries it in `periods`.
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  const Params q{st.periods[0], st.periods[1], st.state.alpha};
  return drivers::continue_window<Desc>(st.state, st.real, q.long_period, inputs, optional_outputs, &q);
}

std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace vidya

}  // namespace ovira
