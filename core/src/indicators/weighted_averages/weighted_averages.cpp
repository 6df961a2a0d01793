// WMA, DEMA and TEMA: warm-ups, public states, whole-input runs,
// continuations and the batch forms. The lane kernels of the three
// descriptors are compiled here, once per lane count, and shared by every
// batch capacity.
#include <algorithm>
#include <string>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/weighted_averages/dema.hpp"
#include "indicators/weighted_averages/tema.hpp"
#include "indicators/weighted_averages/wma.hpp"

namespace ovira {

namespace {

// Stores v as bar i's value of a buffer that holds the last buf.size() bars of
// a series of n bars; bars before the buffer have no slot.
inline void put_bar(SeriesMut buf, std::size_t n, std::size_t i, double v) {
  const std::size_t m = buf.size();
  if (m != 0 && i >= n - m) buf[i - (n - m)] = v;
}

}  // namespace

// ---------------------------------------------------------------- WMA
namespace wma {

State State::warm_up(Series x, std::uint64_t p) {
  OVIRA_CHECK(p >= 1 && p <= x.size());
  const auto q = static_cast<std::size_t>(p);
  State s;
  s.sma_state = sma::State::warm_up(x, p);
  double weighted = 0.0;
  for (std::size_t i = 1; i <= q; ++i) weighted = (static_cast<double>(i) * x[i - 1]) + weighted;
  s.weighted_sum = weighted;
  s.period = static_cast<double>(p);
  s.weights = 2.0 / ((1.0 + s.period) * s.period);
  return s;
}

std::string State::window_check(const State& s, const std::vector<double>& real) {
  if (!(s.period == static_cast<double>(real.size())))
    return "`state.period` does not match `period` " + std::to_string(real.size());
  return {};
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}

// New bar j pairs with bar j of (kept window ++ chunk). The first min(a, p)
// steps read their leaving bars from a small joined copy, the rest straight
// from the chunk; the operations are those of the whole-input run either way.
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  OVIRA_CHECK(inputs.size() == kInputs);
  const Series chunk = inputs[0];
  if (chunk.empty()) return IndicatorError::NotEnoughData;
  OVIRA_CHECK(st.real.size() == st.period);
  const std::size_t p = st.real.size(), a = chunk.size(), head = std::min(a, p);

  std::vector<OutVec> outs = drivers::alloc_outputs<Desc>(a, optional_outputs);
  std::vector<double> joined;
  joined.reserve(p + head);
  joined.insert(joined.end(), st.real.begin(), st.real.end());
  joined.insert(joined.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(head));
  const Series head_view(joined);
  drivers::run_one<Desc>(st.state, {&head_view, 1}, p, head, drivers::output_ptrs<Desc>(outs), nullptr);
  if (a > p) drivers::run_one<Desc>(st.state, inputs, p, a - p, drivers::output_ptrs<Desc>(outs, p), nullptr);

  // Keep the last p bars of (window ++ chunk).
  if (a >= p) {
    st.real.assign(chunk.end() - static_cast<std::ptrdiff_t>(p), chunk.end());
  } else {
    std::copy(joined.begin() + static_cast<std::ptrdiff_t>(a), joined.end(), st.real.begin());
  }
  return outs;
}

std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace wma

// ---------------------------------------------------------------- DEMA
namespace dema {

State State::warm_up(Series x, std::uint64_t p, SeriesMut ema_out) {
  const std::size_t n = x.size();
  OVIRA_CHECK(p >= 1 && p <= n && 2 * p - 2 <= n && ema_out.size() <= n);
  const auto q = static_cast<std::size_t>(p);
  State s;
  s.ema_state = ema::State::warm_up(x, p);
  s.ema2 = s.ema_state.ema;
  for (std::size_t i = q; i + 2 < 2 * q; ++i) {
    step(s, x[i]);
    put_bar(ema_out, n, i, s.ema_state.ema);
  }
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace dema

// ---------------------------------------------------------------- TEMA
namespace tema {

State State::warm_up(Series x, std::uint64_t p, SeriesMut dema_out, SeriesMut ema_out) {
  const std::size_t n = x.size();
  OVIRA_CHECK(p >= 1 && n >= 1 && p <= n && 3 * p - 3 <= n && dema_out.size() <= n && ema_out.size() <= n);
  const auto q = static_cast<std::size_t>(p);
  State s;
  s.dema_state = dema::State::warm_up(x, p, ema_out);
  const double& e = s.dema_state.ema_state.ema;
  // Bar 2p - 2: the first two averages move on, the third starts from the
  // second.
  const std::size_t b = 2 * q - 2;
  put_bar(dema_out, n, b, dema::step(s.dema_state, x[b]));
  put_bar(ema_out, n, b, e);
  s.ema3 = s.dema_state.ema2;
  for (std::size_t i = b + 1; i + 3 < 3 * q; ++i) {
    const Step<double> v = step(s, x[i]);
    put_bar(dema_out, n, i, v.dema);
    put_bar(ema_out, n, i, e);
  }
  return s;
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}
Result<std::vector<OutVec>> batch(IndicatorState& state, Inputs inputs, Flags optional_outputs) {
  return drivers::continue_plain<Desc>(state, inputs, optional_outputs);
}
// An unattainable requirement for a period that converts to 0, like DEMA's.
std::uint64_t min_data(Options options) {
  const Desc::Params q = Desc::params(options);
  return q.period == 0 ? kCountMax : Desc::need(q);
}

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace tema

}  // namespace ovira
