#pragma once
// STDDEV: the population standard deviation of the last p inputs, with the
// window mean as the optional output `sma`.
//
// Two running sums slide with the window: the SMA window sum (sma::State,
// embedded as `sma_state` and advanced by sma::step) and the sum of squares.
// Neither is ever recomputed from the window, so their rounding is part of
// the result. Per bar:
//   mean   = sma step (sum += entering - leaving; mean = multiplier * sum)
//   sum_sq = sum_sq + fma(entering, entering, -(leaving * leaving))
//   var    = fma(sum_sq, multiplier, -(mean * mean))
//   stddev = sqrt(var), raised to 2^-52 when at or below it.
// A variance that rounding pushes slightly below zero has no real root and
// counts as 0, so it is raised to 2^-52 as well. A NaN variance (a NaN or an
// infinity has entered the sums) stays NaN: the floor never turns missing
// data into a number.
//
// stddev::State is a building block: BBANDS and VOLATILITY embed it as
// `stddev_state`, VIDYA uses it as is. Embedders advance it with
// `State::update` (one lane) or `SimdState<L>::update` (lanes), both the one
// template `step`, and move it in and out of lanes with load_states /
// store_states (dispersion::inner_refs gives the references to an embedded
// state).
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

namespace ovira::stddev {

// The smallest deviation reported (the float64 machine epsilon).
inline constexpr double kFloor = 2.220446049250313080847263336181640625e-16;

// The root of a window variance, floored at 2^-52; NaN stays NaN. Three
// operations, no NaN test of its own: vmax(a, b) is a > b ? a : b, so
// vmax(0, var) keeps a NaN variance and takes a negative one (or -0) to zero,
// whose root the floor then replaces; vmax(floor, root) keeps the root when
// it is NaN or at least the floor. The root of a NaN is that NaN.
template <class V>
inline V floored_root(const V& var) {
  const V root = vsqrt(vmax(splat<V>(0.0), var));
  return vmax(splat<V>(kFloor), root);
}

// One bar's outputs.
template <class V>
struct Bar {
  V deviation;
  V mean;
};

// A bar's variance and mean, before the root.
template <class V>
struct Moments {
  V var;
  V mean;
};

// The per-bar step over the running sums, for one lane (V = double) or many
// (V = Lanes<L>): the same operations in the same order either way. It comes
// in two halves: `advance` moves the running sums (the chain from bar to
// bar), `bar` takes the root, which no later bar needs. The one-lane kernel
// advances two bars and roots them together (see drivers/window_desc.hpp).
//
// Only the additions to the sums carry from bar to bar: a bar's terms (the
// window sum's difference, as in sma::slide, and the change of the sum of
// squares) depend on its inputs alone, its moments on its sums alone. So two
// bars can take their terms and moments side by side in one vector, with only
// the additions bar by bar (`advance_pair`).
template <class V>
OVIRA_INLINE V square_change(const V& entering, const V& leaving) {
  return fmadd(entering, entering, negate(leaving * leaving));
}
template <class V>
OVIRA_INLINE V variance(const V& sum_sq, const V& multiplier, const V& mean) {
  return fmadd(sum_sq, multiplier, negate(mean * mean));
}
template <class V>
inline Moments<V> advance(V& sum, V& sum_sq, const V& multiplier, const V& entering, const V& leaving) {
  const V mean = sma::step(sum, multiplier, entering, leaving);
  sum_sq = sum_sq + square_change(entering, leaving);
  return {variance(sum_sq, multiplier, mean), mean};
}
// Two consecutive bars of one lane, as the two lanes of a pair: the same
// operations on the same operands as two advances joined.
OVIRA_INLINE Moments<Lanes<2>> advance_pair(double& sum, double& sum_sq, double multiplier,
                                            const Lanes<2>& entering, const Lanes<2>& leaving) {
  using P = Lanes<2>;
  const P diff = entering - leaving, squares = square_change(entering, leaving);
  const double s0 = sum + diff.first(), q0 = sum_sq + squares.first();
  sum = s0 + diff.second();
  sum_sq = q0 + squares.second();
  const P m = splat<P>(multiplier);
  const P mean = m * P::pair(s0, sum);  // sma::step's mean
  return {variance(P::pair(q0, sum_sq), m, mean), mean};
}
template <class V>
inline Bar<V> bar(const Moments<V>& m) {
  return {floored_root(m.var), m.mean};
}
template <class V>
inline Bar<V> step(V& sum, V& sum_sq, const V& multiplier, const V& entering, const V& leaving) {
  return bar(advance(sum, sum_sq, multiplier, entering, leaving));
}
// Two bars' moments as the two lanes of one (see drivers::WindowDesc).
inline Moments<Lanes<2>> join(const Moments<double>& a, const Moments<double>& b) {
  return {Lanes<2>::of(a.var, b.var), Lanes<2>::of(a.mean, b.mean)};
}

// {"sma_state", "sum_sq"}: the window sum, 1/p and the sum of squares.
struct State {
  sma::State sma_state;
  double sum_sq = 0.0;

  // The sums of x[0] .. x[p-1] (left to right from +0.0; the squares fused
  // into the running sum of squares) and 1/p. x holds at least p values.
  static State warm_up(Series x, std::uint64_t p);

  // One bar: `entering` joins the window, `leaving` (p bars older) leaves it.
  Bar<double> update(double entering, double leaving) {
    return step(sma_state.sum, sum_sq, sma_state.multiplier, entering, leaving);
  }

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("sma_state", &State::sma_state), json::field("sum_sq", &State::sum_sq));
  }
};

// The lane form of L states (L = 1: plain doubles).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  sma::SimdState<L> sma_state;
  V sum_sq;

  Bar<V> update(const V& entering, const V& leaving) {
    return step(sma_state.sum, sum_sq, sma_state.multiplier, entering, leaving);
  }
  // update in its two halves; finish takes moments of any width.
  Moments<V> advance(const V& entering, const V& leaving) {
    return stddev::advance(sma_state.sum, sum_sq, sma_state.multiplier, entering, leaving);
  }
  template <class W>
  Bar<W> finish(const Moments<W>& m) const {
    return bar(m);
  }
  // advance for two consecutive bars of the one lane.
  Moments<Lanes<2>> advance_pair(const Lanes<2>& entering, const Lanes<2>& leaving)
    requires(L == 1)
  {
    return stddev::advance_pair(sma_state.sum, sum_sq, sma_state.multiplier, entering, leaving);
  }
};

// Refs: up to L State pointers in lane order; lanes without one hold 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {sma::load_states<L>(dispersion::inner_refs<L>(refs, &State::sma_state)),
          gather_field<L>(refs, &State::sum_sq)};
}
// Only the two sums change during a run; the multiplier is left alone.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  sma::store_states<L>(s.sma_state, dispersion::inner_refs<L>(refs, &State::sma_state));
  scatter_field<L>(s.sum_sq, refs, &State::sum_sq);
}

// {"real", "state", "period"}: the public state held by StddevState.
using IndicatorState = dispersion::WindowState<State>;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

// The descriptor the generic drivers run (see drivers/window_desc.hpp).
struct Desc : drivers::WindowDesc<Desc> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = stddev::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: wider groups spill the lane state and the
  // lane views out of the registers and run slower per lane.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = stddev::kInputs, kOutputs = stddev::kOutputs,
                               kOptionalOutputs = stddev::kOptionalOutputs;

  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period); }
  // [stddev, sma]
  template <class V>
  static std::array<V, 2> outputs(const Bar<V>& b) { return {b.deviation, b.mean}; }
};

// inputs [real], options [period]; outputs [stddev, sma] (sma empty unless
// the first flag asks for it).
// Continues the state over new bars; an empty chunk is NotEnoughData and
// leaves the state unchanged.
// p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::stddev
