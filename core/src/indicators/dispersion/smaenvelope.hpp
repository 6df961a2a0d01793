#pragma once
// SMA envelope: the simple moving average of the last p inputs (`middle`) with
// bands a fixed percentage of it below (`lower`) and above (`upper`).
//
// The mean is the SMA window sum (sma::State, embedded as `sma_state` and
// advanced by sma::step) times 1/p. The percentage is held as the ratio
// percentage / 100 (a division, not a product with 0.01). Per bar, every
// operation rounded on its own:
//   m = sma step; r = ratio * m; lower = m - r; middle = m; upper = r + m.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/dispersion/window_state.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::smaenvelope {

template <class V>
struct Bar {
  V lower, middle, upper;
};

// The per-bar step, one lane (V = double) or many (V = Lanes<L>).
template <class V>
inline Bar<V> step(V& sum, const V& multiplier, const V& ratio, const V& entering, const V& leaving) {
  const V m = sma::step(sum, multiplier, entering, leaving);
  const V r = ratio * m;
  return {m - r, m, r + m};
}

// {"sma_state", "percentage"}: the window sum, 1/p, and percentage / 100.
struct State {
  sma::State sma_state;
  double percentage = 0.0;

  // The window sum of x[0] .. x[p-1], 1/p and the ratio percentage / 100.
  static State warm_up(Series x, std::uint64_t p, double percentage);

  Bar<double> update(double entering, double leaving) {
    return step(sma_state.sum, sma_state.multiplier, percentage, entering, leaving);
  }

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("sma_state", &State::sma_state),
                           json::field("percentage", &State::percentage));
  }
};

// The lane form of L states (L = 1: plain doubles).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  sma::SimdState<L> sma_state;
  V percentage;

  Bar<V> update(const V& entering, const V& leaving) {
    return step(sma_state.sum, sma_state.multiplier, percentage, entering, leaving);
  }
};

template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {sma::load_states<L>(dispersion::inner_refs<L>(refs, &State::sma_state)),
          gather_field<L>(refs, &State::percentage)};
}
// Only the window sum changes during a run.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  sma::store_states<L>(s.sma_state, dispersion::inner_refs<L>(refs, &State::sma_state));
}

// {"real", "state", "period"}: the public state held by SmaEnvelopeState.
using IndicatorState = dispersion::WindowState<State>;

inline constexpr std::size_t kInputs = 1, kOptions = 2, kOutputs = 3, kOptionalOutputs = 0;

// The descriptor the generic drivers run (see drivers/window_desc.hpp);
// options [period, percentage] (in percent): a period below 1 or a percentage
// not above 0 is refused, NaN fails both.
struct Desc : drivers::WindowDesc<Desc, drivers::PeriodPositiveParams> {
  using State = smaenvelope::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: wider groups spill the lane state and the
  // lane views out of the registers and run slower per lane.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr std::size_t kInputs = smaenvelope::kInputs, kOutputs = smaenvelope::kOutputs,
                               kOptionalOutputs = smaenvelope::kOptionalOutputs;

  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period, q.value); }
  template <class V>
  static std::array<V, 3> outputs(const Bar<V>& b) { return {b.lower, b.middle, b.upper}; }
};

// inputs [real], options [period, percentage]; outputs [lower, middle, upper].
// The flags are accepted and ignored (no optional outputs).
// p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::smaenvelope
