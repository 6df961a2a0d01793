#pragma once
// SMA: the simple moving average, the mean of the last p inputs.
//
// The mean comes from a running window sum updated once per bar as
// sum + (entering - leaving) and multiplied by 1/p; it is never recomputed
// from the window, so the running sum's rounding is part of the result. The
// step is one template over the lane type: the whole-input loop, the
// continuation and every lane of both batch forms perform it alike.
//
// sma::State (the window sum) is embedded by other indicators under the key
// `sma_state`; they advance it with sma::step and move it in and out of lanes
// with sma::load_states / sma::store_states. sma::slide is the window-sum
// update alone, for running sums over part of a window (TRIMA).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/dispersion/window_state.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::sma {

// The running window sum and the factor 1/p that turns it into the mean.
struct State {
  double sum = 0.0;
  double multiplier = 0.0;
  json::Unit state;

  // The sum of x[0] .. x[p-1] added left to right from +0.0, and 1/p.
  static State warm_up(Series x, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("sum", &State::sum), json::field("multiplier", &State::multiplier),
                           json::field("state", &State::state));
  }
};

// The public streaming state: the last p inputs, oldest first, the window sum
// and p.
using IndicatorState = dispersion::WindowState<State>;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// A running window sum moves on by one bar: the difference first, then the
// sum.
template <class V>
inline void slide(V& sum, const V& entering, const V& leaving) {
  const V d = entering - leaving;
  sum = sum + d;
}

// One bar: the window sum moves on, then the mean.
template <class V>
inline V step(V& sum, const V& multiplier, const V& entering, const V& leaving) {
  slide(sum, entering, leaving);
  return multiplier * sum;
}

// The lane form of L window sums.
template <std::size_t L>
struct SimdState {
  lanes_t<L> sum, multiplier;

  lanes_t<L> update(const lanes_t<L>& entering, const lanes_t<L>& leaving) {
    return step(sum, multiplier, entering, leaving);
  }
};
// Refs: up to L State pointers in lane order; missing lanes are 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::sum), gather_field<L>(refs, &State::multiplier)};
}
// Only the sum changes.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.sum, refs, &State::sum);
}

// The descriptor the generic drivers run (see drivers/window_desc.hpp).
struct Desc : drivers::WindowDesc<Desc> {
  using State = sma::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call, which take two steps at a time (see
  // drivers/window_desc.hpp): at 8 the bars in flight spill.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr std::size_t kInputs = sma::kInputs, kOutputs = sma::kOutputs,
                               kOptionalOutputs = sma::kOptionalOutputs;

  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period); }
  template <class V>
  static std::array<V, 1> outputs(const V& mean) { return {mean}; }
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::sma
