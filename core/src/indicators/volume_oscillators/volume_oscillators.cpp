// The volume oscillators KVO and VOSC: warm-ups, whole-input runs,
// continuations and the batch forms. The lane kernels are compiled here once
// per lane count and shared by every batch capacity.
#include <array>
#include <string>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/volume_oscillators/kvo.hpp"
#include "indicators/volume_oscillators/vosc.hpp"

namespace ovira {

// ---------------------------------------------------------------- KVO
namespace kvo {

State State::warm_up(Inputs in, std::uint64_t s, std::uint64_t l, SeriesMut short_out) {
  OVIRA_CHECK(in.size() == kInputs && s >= 1 && s <= l && l < in[0].size());
  OVIRA_CHECK(short_out.empty() || short_out.size() == l - s);
  const Series high = in[0], low = in[1], close = in[2], volume = in[3];
  State st{ema::State::weights(s), ema::State::weights(l)};
  // The state before bar 1: bar 0 as the last bar, the trend that bar 1's
  // sum sets against it, and cm = the base of bar 1 (bar 0's range where the
  // two sums differ). The general step at bar 1 then keeps that trend and
  // adds its floored range to that base, which is the seeding rule.
  const double hlc0 = (high[0] + low[0]) + close[0], hlc1 = (high[1] + low[1]) + close[1];
  st.trend = hlc1 > hlc0;
  st.cm = (hlc1 > hlc0 || hlc1 < hlc0) ? high[0] - low[0] : 0.0;
  st.prev_hlc = hlc0;
  st.prev_hl = high[0] - low[0];
  if (l == 1) {
    // Both weights are 1 and 0 here, so the kernel's first step gives both
    // averages vf(1) exactly: fma(-0.0, 0.0, vf) is vf, a zero of either
    // sign included.
    st.short_ema.ema = st.long_ema.ema = -0.0;
    return st;
  }
  const double vf = force(st.cm, st.trend, st.prev_hlc, st.prev_hl, high[1], low[1], close[1], volume[1]);
  st.short_ema.ema = st.long_ema.ema = vf;
  if (s == 1 && !short_out.empty()) short_out[0] = vf;
  std::array<State*, 1> ref{&st};
  SimdState<1> one = load_states<1>(ref);
  for (std::size_t t = 2; t < l; ++t) {
    one.update(high[t], low[t], close[t], volume[t]);
    if (t >= s && !short_out.empty()) short_out[t - static_cast<std::size_t>(s)] = one.short_ema.ema;
  }
  store_states<1>(one, ref);
  return st;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace kvo

// ---------------------------------------------------------------- VOSC
namespace vosc {

State State::warm_up(Series x, std::uint64_t s, std::uint64_t l, SeriesMut short_out) {
  OVIRA_CHECK(s >= 1 && s <= l && l <= x.size());
  OVIRA_CHECK(short_out.empty() || short_out.size() == l - s);
  State st{sma::State::warm_up(x, s), sma::State::warm_up(x, l)};
  // The short window rolls on to bar l - 1, settled like the kernel's.
  const auto sw = static_cast<std::size_t>(s);
  double run = static_cast<double>(chande::trailing_run(sw, [&](std::size_t k) { return x[k] == 0.0; }));
  const double w = static_cast<double>(s);
  double& sum = st.short_state.sum;
  for (std::size_t k = sw; k < l; ++k) {
    sma::slide(sum, x[k], x[k - sw]);
    extend_zeros(run, x[k]);
    settle(sum, run, w);
    if (!short_out.empty()) short_out[k - sw] = st.short_state.multiplier * sum;
  }
  return st;
}

IndicatorState IndicatorState::make(Series x, const State& core, std::uint64_t s, std::uint64_t l) {
  OVIRA_CHECK(l <= x.size());
  return {std::vector<double>(x.end() - static_cast<std::ptrdiff_t>(l), x.end()), core, {s, l}};
}

std::string IndicatorState::json_check() const {
  const std::uint64_t s = short_period(), l = long_period();
  if (s == 0) return "`periods` has a short period of 0, expected at least 1";
  if (s > l)
    return "`periods` has a short period of " + std::to_string(s) + ", above the long period " + std::to_string(l);
  if (volume.size() != l)
    return "`volume` holds " + std::to_string(volume.size()) + " values, expected the long period " +
           std::to_string(l);
  return {};
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}

// The kept window supplies the volumes leaving both windows while the first
// new bars arrive; the kernel takes the short period from the option values
// rebuilt from the state. A state assembled with inconsistent fields (the
// reader refuses such texts) is InvalidIndicatorState and stays as it was.
Result<std::vector<OutVec>> batch(IndicatorState& state, Inputs inputs, Flags optional_outputs) {
  OVIRA_CHECK(inputs.size() == kInputs);
  if (Status s = validate_inputs(inputs, 1); !s) return s.error();
  if (!state.json_check().empty()) return IndicatorError::InvalidIndicatorState;
  const Desc::Params q{state.short_period(), state.long_period()};
  return drivers::continue_window<Desc>(state.state, state.volume, q.long_period, inputs, optional_outputs, &q);
}

std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace vosc

}  // namespace ovira
