#pragma once
// BBANDS: Bollinger bands over the last p inputs. The middle band is the
// window mean; the upper and lower bands lie `std_dev` population standard
// deviations above and below it.
//
// The dispersion is the embedded stddev::State (window sum, 1/p, sum of
// squares), advanced by its own update; BBANDS adds the band multiplier and
// forms the bands from the bar's deviation and mean:
//   lower = fma(-std_dev, deviation, mean), upper = fma(std_dev, deviation, mean).
// The deviation is floored at 2^-52, except that a NaN deviation (a NaN or an
// infinity has entered the running sums) stays NaN, so a window the sums can
// no longer describe gives NaN bands rather than a band width of zero.
//
// The step is one template over the lane type, so the whole-input loop, the
// continuation and every lane of both batch forms round alike.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/bands/quiet_nan.hpp"
#include "indicators/dispersion/stddev.hpp"
#include "indicators/dispersion/window_state.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::bbands {

// {"stddev_state", "std_dev"}: the running sums of the window and the band
// multiplier as given.
struct State {
  stddev::State stddev_state;
  double std_dev = 0.0;

  // The state after values[0 .. n) with band multiplier `std_dev`; values
  // holds at least n values.
  static State warm_up(Series values, std::uint64_t n, double std_dev);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("stddev_state", &State::stddev_state),
                           json::field("std_dev", &State::std_dev));
  }
};

// {"real", "state", "period"}: the public state held by BbandsState (the last
// `period` inputs, oldest first, the core state and the period). Its reader
// refuses a window whose length is not `period`.
using IndicatorState = dispersion::WindowState<State>;

inline constexpr std::size_t kInputs = 1, kOptions = 2, kOutputs = 3, kOptionalOutputs = 0;

template <class V>
struct Bands {
  V lower, middle, upper;
};

// The bands of one bar from its deviation and mean.
template <class V>
inline Bands<V> bands(const stddev::Bar<V>& b, const V& std_dev) {
  Bands<V> r{fmadd(negate(std_dev), b.deviation, b.mean), b.mean, fmadd(std_dev, b.deviation, b.mean)};
  quiet_nans(r.lower, r.middle, r.upper);
  return r;
}

// The lane form of L states (L = 1: plain doubles).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  stddev::SimdState<L> stddev_state;
  V std_dev;

  // One bar: `entering` joins the window, `leaving` leaves it.
  Bands<V> update(const V& entering, const V& leaving) { return finish(advance(entering, leaving)); }
  // update in its two halves (see drivers/window_desc.hpp); finish takes
  // moments of any width.
  stddev::Moments<V> advance(const V& entering, const V& leaving) { return stddev_state.advance(entering, leaving); }
  stddev::Moments<Lanes<2>> advance_pair(const Lanes<2>& entering, const Lanes<2>& leaving)
    requires(L == 1)
  {
    return stddev_state.advance_pair(entering, leaving);
  }
  template <class W>
  Bands<W> finish(const stddev::Moments<W>& m) const {
    return bands(stddev::bar(m), splat_as<W>(std_dev));
  }
};

// Refs: up to L State pointers in lane order; lanes without one hold 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {stddev::load_states<L>(dispersion::inner_refs<L>(refs, &State::stddev_state)),
          gather_field<L>(refs, &State::std_dev)};
}
// Only the two running sums change during a run.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  stddev::store_states<L>(s.stddev_state, dispersion::inner_refs<L>(refs, &State::stddev_state));
}

// The descriptor the generic drivers run (see drivers/window_desc.hpp);
// options [period, std_dev]: period >= 1 and std_dev > 0 (NaN fails both).
struct Desc : drivers::WindowDesc<Desc, drivers::PeriodPositiveParams> {
  using State = bbands::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: wider groups spill the lane state and the
  // lane views out of the registers and run slower per lane.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = bbands::kInputs, kOutputs = bbands::kOutputs,
                               kOptionalOutputs = bbands::kOptionalOutputs;

  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period, q.value); }
  template <class V>
  static std::array<V, 3> outputs(const Bands<V>& b) { return {b.lower, b.middle, b.upper}; }
};

// inputs [real], options [period, std_dev]; outputs [bbands_lower,
// bbands_middle, bbands_upper] of (length - period) values each. There are no
// optional outputs; flags are ignored.
// Continues the state over new bars; an empty chunk is NotEnoughData and
// leaves the state unchanged.
// period + 1, saturating; std_dev is not looked at.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::bbands
