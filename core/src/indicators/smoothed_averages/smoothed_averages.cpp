// TRIMA, ZLEMA and TRIX: warm-ups, public states, whole-input runs,
// continuations and the batch forms. The lane kernels of the three
// descriptors are compiled here, once per lane count, and shared by every
// batch capacity.
#include <algorithm>
#include <string>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/smoothed_averages/trima.hpp"
#include "indicators/smoothed_averages/trix.hpp"
#include "indicators/smoothed_averages/zlema.hpp"

namespace ovira {

namespace {

// The last k values of x (k <= x.size()).
std::vector<double> tail(Series x, std::uint64_t k) {
  OVIRA_CHECK(k <= x.size());
  return std::vector<double>(x.end() - static_cast<std::ptrdiff_t>(k), x.end());
}

// The first k elements of an output's lead (nothing when the output was not
// asked for).
SeriesMut first(SeriesMut lead, std::size_t k) { return lead.empty() ? lead : lead.first(k); }

}  // namespace

// ---------------------------------------------------------------- TRIMA
namespace trima {

State State::warm_up(Series x, std::uint64_t p) {
  OVIRA_CHECK(p >= 1);
  const Window w = Window::of(p);
  State s;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(x.size(), p - 1));
  for (std::size_t j = 0; j < n; ++j) {
    if (j >= w.lead_start) s.lead_sum = s.lead_sum + x[j];
    if (j < w.trail_len) s.trail_sum = s.trail_sum + x[j];
    const std::uint64_t weight = std::min<std::uint64_t>(j + 1, p - j);
    s.weight_sum = s.weight_sum + (static_cast<double>(weight) * x[j]);
  }
  s.multiplier = 1.0 / static_cast<double>(sat_mul(w.trail_len, w.lead_start));
  return s;
}

IndicatorState IndicatorState::make(Series x, const State& core, std::uint64_t p) {
  OVIRA_CHECK(p >= 1);
  return {tail(x, p - 1), core, p};
}

std::string IndicatorState::json_check() const {
  if (period == 0) return "`period` is 0, expected at least 1";
  if (real.size() != period - 1)
    return "`real` holds " + std::to_string(real.size()) + " values, expected `period` - 1 = " +
           std::to_string(period - 1);
  return {};
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}
// The kept window is the p - 1 inputs before the next one.
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  OVIRA_CHECK(st.period >= 1);
  return drivers::continue_window<Desc>(st.state, st.real, st.period - 1, inputs, optional_outputs);
}
std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace trima

// ---------------------------------------------------------------- ZLEMA
namespace zlema {

IndicatorState IndicatorState::make(Series x, const State& core, std::uint64_t lag) {
  return {core, tail(x, lag), lag};
}

std::string IndicatorState::json_check() const {
  if (real.size() != lag)
    return "`real` holds " + std::to_string(real.size()) + " values, expected `lag` " + std::to_string(lag);
  return {};
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  return drivers::continue_window<Desc>(st.state, st.real, st.lag, inputs, optional_outputs);
}
std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace zlema

// ---------------------------------------------------------------- TRIX
namespace trix {

State Desc::warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
  const std::uint64_t p = q.period;
  const Series x = in[0];
  OVIRA_CHECK(p >= 1 && x.size() >= 3 * p - 2);
  const auto k = static_cast<std::size_t>(p);
  // TEMA's warm-up over bars 0 .. 3p - 4 (bar 0 alone for p = 1) writes the
  // leading `dema` and `ema` values; bar 3p - 3 then gives the last lead of
  // every optional output.
  const std::size_t b = 3 * k - 3;
  State s = tema::State::warm_up(x.first(std::max<std::size_t>(b, 1)), p, first(lead[2], k - 1),
                                 k >= 2 ? first(lead[3], 2 * k - 3) : SeriesMut{});
  const Step<double> v = trix::step(s, x[b]);
  if (!lead[1].empty()) lead[1][0] = v.tema;
  if (!lead[2].empty()) lead[2][k - 1] = v.dema;
  if (!lead[3].empty() && k >= 2) lead[3][2 * k - 3] = s.dema_state.ema_state.ema;
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace trix

}  // namespace ovira
