#pragma once
// WMA: the linearly weighted mean of the last p inputs, the oldest weighted 1
// and the newest weighted p. On request it also gives the simple moving
// average of the same window (optional output `sma`).
//
// Two running sums carry the window: the plain sum (an embedded sma::State,
// advanced by sma::step) and the weighted sum. Sliding the window by one bar
// lowers every weight by one, which subtracts the plain sum, and adds the new
// bar at weight p:
//   weighted_sum = (weighted_sum - sum) + (period * x_new)
//   wma          = weights * weighted_sum,  weights = 2 / ((1 + p) * p)
//   sum          = sum + (x_new - x_old)
// Every product is rounded on its own; nothing is fused. The step is one
// template over the lane type, so the whole-input loop, the continuation and
// every lane of both batch forms perform the same operations.
//
// wma::State is embedded by other indicators (HMA holds two); they advance it
// with wma::step and move it in and out of lanes with wma::load_states /
// wma::store_states.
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
#include "indicators/moving_averages/sma.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::wma {

// The running sums of one window.
struct State {
  sma::State sma_state;       // plain window sum and 1/p
  double weighted_sum = 0.0;  // sum of j * (j-th oldest input), j = 1 .. p
  double period = 0.0;        // p as float64: the weight of the newest input
  double weights = 0.0;       // 2 / ((1 + p) * p): turns weighted_sum into the mean

  // The sums of x[0] .. x[p-1], added oldest first from +0.0; x holds at
  // least p values.
  static State warm_up(Series x, std::uint64_t p);
  // The continuation weighs the new bar with the float period: it must agree
  // with the window's length, the public state's `period`.
  static std::string window_check(const State& s, const std::vector<double>& real);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("sma_state", &State::sma_state),
                           json::field("weighted_sum", &State::weighted_sum), json::field("period", &State::period),
                           json::field("weights", &State::weights));
  }
};

// The public streaming state: the last p inputs (oldest first), the running
// sums and p.
using IndicatorState = dispersion::WindowState<State>;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

// The values of one bar.
template <class V>
struct Step {
  V wma, sma;
};

// One bar: x_new enters the window, x_old (p bars earlier) leaves it.
template <class V>
inline Step<V> step(V& sum, V& weighted_sum, const V& multiplier, const V& period, const V& weights, const V& x_new,
                    const V& x_old) {
  // The weighted sum drops every weight by one before the plain sum moves on.
  weighted_sum = (weighted_sum - sum) + (period * x_new);
  const V w = weights * weighted_sum;
  const V s = sma::step(sum, multiplier, x_new, x_old);
  return {w, s};
}

// A bar's two sums after it entered the window: its outputs depend on them
// alone, no later bar needs the products.
template <class V>
struct Sums {
  V weighted_sum, sum;
};
// Two bars' sums as the two lanes of one (see drivers::WindowDesc).
inline Sums<Lanes<2>> join(const Sums<double>& a, const Sums<double>& b) {
  return {Lanes<2>::of(a.weighted_sum, b.weighted_sum), Lanes<2>::of(a.sum, b.sum)};
}

// The lane form of L wma::State values, field by field.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  sma::SimdState<L> sma_state;
  V weighted_sum, period, weights;

  Step<V> update(const V& x_new, const V& x_old) {
    return step(sma_state.sum, weighted_sum, sma_state.multiplier, period, weights, x_new, x_old);
  }
  // update in its two halves: `advance` moves the sums (step's additions),
  // `finish` gives the outputs of sums of any width (step's products).
  OVIRA_INLINE Sums<V> advance(const V& x_new, const V& x_old) {
    weighted_sum = (weighted_sum - sma_state.sum) + (period * x_new);
    sma::slide(sma_state.sum, x_new, x_old);
    return {weighted_sum, sma_state.sum};
  }
  template <class W>
  OVIRA_INLINE Step<W> finish(const Sums<W>& at) const {
    return {splat_as<W>(weights) * at.weighted_sum, splat_as<W>(sma_state.multiplier) * at.sum};
  }
  // advance for two consecutive bars of the one lane: the products
  // period * x_new and the differences x_new - x_old of both bars in one
  // vector each, only the additions to the sums bar by bar. The same
  // operations on the same operands as two advances.
  OVIRA_INLINE Sums<Lanes<2>> advance_pair(const Lanes<2>& x_new, const Lanes<2>& x_old)
    requires(L == 1)
  {
    using P = Lanes<2>;
    const P weighted = splat<P>(period) * x_new, diff = x_new - x_old;
    double& sum = sma_state.sum;
    const double w0 = (weighted_sum - sum) + weighted.first();
    const double s0 = sum + diff.first();
    weighted_sum = (w0 - s0) + weighted.second();
    sum = s0 + diff.second();
    return {P::pair(w0, weighted_sum), P::pair(s0, sum)};
  }
};
// Refs: up to L State pointers in lane order; missing lanes are 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  SimdState<L> s;
  s.weighted_sum = gather_field<L>(refs, &State::weighted_sum);
  s.period = gather_field<L>(refs, &State::period);
  s.weights = gather_field<L>(refs, &State::weights);
  s.sma_state = sma::load_states<L>(project_states(refs, &State::sma_state));
  return s;
}
// Only the two sums change; the factors stay those of the warm-up.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.weighted_sum, refs, &State::weighted_sum);
  sma::store_states<L>(s.sma_state, project_states(refs, &State::sma_state));
}

// The descriptor the generic drivers run (see drivers/window_desc.hpp).
struct Desc : drivers::WindowDesc<Desc> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = wma::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call. The whole-input step waits on two dependent
  // additions per bar (the weighted sum); lanes run that many chains side
  // by side. At 8 the lane views no longer fit the registers.
  static constexpr std::size_t kMaxLanes = 4;
  // No fused operation: the FMA-targeted copy is the VEX-encoded one
  // (three-operand forms, the same bits). In the SSE2 form of the one-lane
  // pair loop the weighted sum passes through two register copies on its
  // chain per pair of bars (per million bars, with the optional sma: 2.54 ms
  // in SSE2, 2.42 ms in the VEX copy; without it 2.43 and 2.39 ms). The lane
  // groups run slower in it (16 x 2,000 bars by asset: 5 %), so they keep
  // the baseline copy.
  static constexpr bool kFma = true;
  static constexpr std::size_t kFmaMaxLanes = 1;
  static constexpr std::size_t kInputs = wma::kInputs, kOutputs = wma::kOutputs,
                               kOptionalOutputs = wma::kOptionalOutputs;

  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period); }
  // [wma, sma]
  template <class V>
  static std::array<V, 2> outputs(const Step<V>& v) { return {v.wma, v.sma}; }
};

// Continues the state over new bars; an empty chunk is NotEnoughData and
// leaves the state unchanged.
// p + 1 (saturating).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::wma
