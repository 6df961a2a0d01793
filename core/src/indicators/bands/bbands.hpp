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
  return {quiet_nan(fmadd(negate(std_dev), b.deviation, b.mean)), quiet_nan(b.mean),
          quiet_nan(fmadd(std_dev, b.deviation, b.mean))};
}

// The lane form of L states (L = 1: plain doubles).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  stddev::SimdState<L> stddev_state;
  V std_dev;

  // One bar: `entering` joins the window, `leaving` leaves it.
  Bands<V> update(const V& entering, const V& leaving) {
    return bands(stddev_state.update(entering, leaving), std_dev);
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

// The descriptor the generic drivers run. Each lane's window length is its
// lookback, so the by-asset lanes (one option set) and the by-option lanes
// (their own period, multiplier and std_dev) share the kernel.
struct Desc {
  using State = bbands::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: wider groups spill the lane state and the
  // lane views out of the registers and run slower per lane.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses products with sums
  struct Params {
    std::uint64_t period = 0;
    double std_dev = 0.0;
  };
  static constexpr std::size_t kInputs = bbands::kInputs, kOutputs = bbands::kOutputs,
                               kOptionalOutputs = bbands::kOptionalOutputs;

  static Params params(Options o) { return {to_count(drivers::option(o, 0)), drivers::option(o, 1)}; }
  // period >= 1 and std_dev > 0; NaN fails both comparisons.
  static bool options_ok(Options o) { return period_ok(drivers::option(o, 0)) && drivers::option(o, 1) > 0.0; }
  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params& q) { return q.period; }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period, q.std_dev); }
  static Public finish(Inputs in, State&& s, const Params& q) { return Public::make(in[0], s, q.period); }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto entering = io.fresh(0);
    const auto leaving = io.window(0);
    const auto lower = io.output(0), middle = io.output(1), upper = io.output(2);
    for (std::size_t i = 0; i < io.steps; ++i) {
      const Bands<lanes_t<L>> b = s.update(entering[i], leaving[i]);
      lower.put(i, b.lower);
      middle.put(i, b.middle);
      upper.put(i, b.upper);
    }
    store_states<L>(s, io.states);
  }
};

// inputs [real], options [period, std_dev]; outputs [bbands_lower,
// bbands_middle, bbands_upper] of (length - period) values each. There are no
// optional outputs; flags are ignored.
Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs = {});
// Continues the state over new bars; an empty chunk is NotEnoughData and
// leaves the state unchanged.
Result<std::vector<OutVec>> batch(IndicatorState& state, Inputs inputs, Flags optional_outputs = {});
// period + 1, saturating; std_dev is not looked at.
std::uint64_t min_data(Options options);

OVIRA_BATCH_FORMS_DECLARE(IndicatorState)

}  // namespace ovira::bbands
