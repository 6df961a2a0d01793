#pragma once
// LINREG: the least-squares line through the last p inputs, reported at the
// newest bar, with its slope and intercept as optional outputs.
//
// The window's bars sit at the x-coordinates 1 .. p, oldest first. Between
// bars the state holds the sums over the p - 1 newest inputs at the
// coordinates 1 .. p - 1 (`sum_y`, `sum_xy`), and the constants of a full
// window: `sum_x` = 1 + .. + p, `per` = 1 / (p * (1^2 + .. + p^2) - sum_x^2)
// and `n` = p. Per bar, with the entering input u and the oldest input v of
// the window (every product rounded on its own, no fused multiply-add):
//   sum_xy    = sum_xy + n * u                (u enters at coordinate p)
//   sum_y     = sum_y + u
//   slope     = (n * sum_xy - sum_x * sum_y) * per
//   intercept = (sum_y - sum_x * slope) / n   (the line at coordinate 0)
//   linreg    = n * slope + intercept         (the line at coordinate p)
//   sum_xy    = sum_xy - sum_y                (every coordinate drops by one)
//   sum_y     = sum_y - v                     (v, now at coordinate 0, leaves)
// The sums are carried, never recomputed, so their rounding is part of the
// result, and a NaN or an infinity stays in them for good. Output j belongs
// to bar p + j and fits the window x[j + 1] .. x[j + p]: bar 0 never enters.
// A period below 2 is refused: a fit through one point has a zero
// denominator at every bar.
//
// linreg::State and its step are a building block. TSF runs the same state
// and step and reports Fit::forecast(); FOSC embeds a linreg::State. An
// embedder builds it with State::warm_up(x[1] .. x[p - 1], p), advances it
// with State::update (one lane) or SimdState<L>::update (lanes), both the one
// template `step`, and moves it in and out of lanes with load_states /
// store_states (dispersion::inner_refs gives the references to an embedded
// state). Its JSON form is {"sum_x", "sum_y", "sum_xy", "per", "n", "state"}
// (the last always null).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::linreg {

// The line fitted at one bar: its value at the newest coordinate p, its
// slope and its intercept (the value at coordinate 0), and the window length
// n it was fitted over.
template <class V>
struct Fit {
  V value, slope, intercept, n;

  // The line one bar beyond the newest: slope * (n + 1) + intercept in one
  // rounding, n + 1 formed first.
  OVIRA_INLINE V forecast() const { return fmadd(slope, splat<V>(1.0) + n, intercept); }
};

// The per-bar step in its three parts, for one lane (V = double) or many
// (V = Lanes<L>): the same operations in the same order either way. Only
// `enter` and `leave` carry anything from bar to bar, so an embedder may run
// them bar by bar and `fit` several bars at once in lanes (the fits of
// consecutive bars are independent of each other).
template <class V>
OVIRA_INLINE void enter_weighted(V& sum_y, V& sum_xy, const V& weighted, const V& entering) {
  sum_xy = sum_xy + weighted;  // weighted = n * entering
  sum_y = sum_y + entering;
}
template <class V>
OVIRA_INLINE void enter(V& sum_y, V& sum_xy, const V& n, const V& entering) {
  enter_weighted(sum_y, sum_xy, n * entering, entering);
}
template <class V>
OVIRA_INLINE Fit<V> fit(const V& sum_y, const V& sum_xy, const V& sum_x, const V& per, const V& n) {
  const V slope = (n * sum_xy - sum_x * sum_y) * per;
  const V intercept = (sum_y - sum_x * slope) / n;
  const V value = n * slope + intercept;
  return {value, slope, intercept, n};
}
template <class V>
OVIRA_INLINE void leave(V& sum_y, V& sum_xy, const V& leaving) {
  sum_xy = sum_xy - sum_y;
  sum_y = sum_y - leaving;
}
template <class V>
OVIRA_INLINE Fit<V> step(V& sum_y, V& sum_xy, const V& sum_x, const V& per, const V& n, const V& entering,
                   const V& leaving) {
  enter(sum_y, sum_xy, n, entering);
  const Fit<V> f = fit(sum_y, sum_xy, sum_x, per, n);
  leave(sum_y, sum_xy, leaving);
  return f;
}

// The sums a bar is fitted from (after its input entered), in any lane
// width; `join` lays two bars' sums side by side as the two lanes of one
// vector.
template <class V>
struct Sums {
  V sum_y, sum_xy;
};
inline Sums<Lanes<2>> join(const Sums<double>& a, const Sums<double>& b) {
  return {Lanes<2>::of(a.sum_y, b.sum_y), Lanes<2>::of(a.sum_xy, b.sum_xy)};
}

// The rolling least-squares state (see the file comment).
struct State {
  double sum_x = 0.0;
  double sum_y = 0.0;
  double sum_xy = 0.0;
  double per = 0.0;
  double n = 0.0;
  json::Unit state;

  // The state before the first bar of a window of p bars: `samples` holds
  // the p - 1 inputs x[1] .. x[p - 1] that precede it (more are ignored),
  // accumulated at the coordinates 1 .. p - 1 in index order. p >= 1.
  static State warm_up(Series samples, std::uint64_t p);

  // One bar: `entering` joins the window at coordinate p, then `leaving`
  // (the oldest of the p bars) leaves it.
  Fit<double> update(double entering, double leaving) { return step(sum_y, sum_xy, sum_x, per, n, entering, leaving); }

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("sum_x", &State::sum_x), json::field("sum_y", &State::sum_y),
                           json::field("sum_xy", &State::sum_xy), json::field("per", &State::per),
                           json::field("n", &State::n), json::field("state", &State::state));
  }
};

// The lane form of L states (L = 1: plain doubles).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  V sum_x, sum_y, sum_xy, per, n;

  OVIRA_INLINE Fit<V> update(const V& entering, const V& leaving) { return step(sum_y, sum_xy, sum_x, per, n, entering, leaving); }

  // update in its two halves: `advance` moves the sums (the chain from bar
  // to bar) and gives those the bar is fitted from; `finish` fits sums of any
  // width (one bar, or two joined), which no later bar needs. The one-lane
  // kernel fits two bars at once, their divisions in one instruction (see
  // drivers/window_desc.hpp).
  OVIRA_INLINE Sums<V> advance(const V& entering, const V& leaving) {
    enter(sum_y, sum_xy, n, entering);
    const Sums<V> at{sum_y, sum_xy};
    leave(sum_y, sum_xy, leaving);
    return at;
  }
  template <class W>
  OVIRA_INLINE Fit<W> finish(const Sums<W>& at) const {
    return fit(at.sum_y, at.sum_xy, splat<W>(sum_x), splat<W>(per), splat<W>(n));
  }
  // advance for two consecutive bars of the one lane: both products n * u in
  // one vector, the sums bar by bar.
  OVIRA_INLINE Sums<Lanes<2>> advance_pair(const Lanes<2>& entering, const Lanes<2>& leaving)
    requires(L == 1)
  {
    using P = Lanes<2>;
    const P weighted = splat<P>(n) * entering;
    enter_weighted(sum_y, sum_xy, weighted.first(), entering.first());
    const double y0 = sum_y, xy0 = sum_xy;
    leave(sum_y, sum_xy, leaving.first());
    enter_weighted(sum_y, sum_xy, weighted.second(), entering.second());
    const Sums<P> at{P::pair(y0, sum_y), P::pair(xy0, sum_xy)};
    leave(sum_y, sum_xy, leaving.second());
    return at;
  }
};

// Refs: up to L State pointers in lane order; lanes without one hold 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::sum_x), gather_field<L>(refs, &State::sum_y),
          gather_field<L>(refs, &State::sum_xy), gather_field<L>(refs, &State::per), gather_field<L>(refs, &State::n)};
}
// All five fields go back (a step changes only the two sums).
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.sum_x, refs, &State::sum_x);
  scatter_field<L>(s.sum_y, refs, &State::sum_y);
  scatter_field<L>(s.sum_xy, refs, &State::sum_xy);
  scatter_field<L>(s.per, refs, &State::per);
  scatter_field<L>(s.n, refs, &State::n);
}

// The invariants of a public state that continues a regression of `period`
// bars from `core` with `kept` inputs kept: a period of at least 2, exactly
// period - 1 kept inputs and sums built for that period (`n`). "" when they
// hold, else what is wrong.
std::string check_kept_window(const State& core, std::size_t kept, std::uint64_t period);

// The regression state inside a core state (found by argument-dependent
// lookup: an embedder declares its own `regression` in its namespace).
inline const State& regression(const State& s) noexcept { return s; }

// {"state", "real", "period"}: a public state that continues a regression
// from its core state (linreg::State, or one that embeds it, such as FOSC's)
// with `real` = the last p - 1 inputs, oldest first: the bars the
// continuation's first steps see leave the window.
template <class Core>
struct KeptState {
  Core state;
  std::vector<double> real;
  std::uint64_t period = 0;

  // The state after a run over x that ended with `core` (x holds at least
  // p - 1 values, p >= 1).
  static KeptState make(Series x, const Core& core, std::uint64_t p) {
    OVIRA_CHECK(p >= 1 && p - 1 <= x.size());
    return {core, std::vector<double>(x.end() - static_cast<std::ptrdiff_t>(p - 1), x.end()), p};
  }

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &KeptState::state), json::field("real", &KeptState::real),
                           json::field("period", &KeptState::period));
  }
  // The continuation needs a period of at least 2, a kept window of exactly
  // period - 1 values, and a state built for that period (`n`).
  std::string json_check() const { return check_kept_window(regression(state), real.size(), period); }
};

// The public state held by LinregState and TsfState.
using IndicatorState = KeptState<State>;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 2;

// options [period]: at least 2 (NaN fails).
struct Params {
  std::uint64_t period = 0;

  static Params from(Options o) { return {to_count(drivers::option(o, 0))}; }
  static bool ok(Options o) { return period_ok(drivers::option(o, 0), 2.0); }
};

// The shared half of the LINREG and TSF descriptors: one input sliding
// through a window of p bars whose oldest bar leaves after each output, so
// the lanes carry p - 1 bars before each new one and the public state keeps
// p - 1. `Self` maps a Fit to its outputs.
template <class Self>
struct RegressionDesc : drivers::WindowDesc<Self, Params> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = linreg::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: five lane fields plus the step's temporaries
  // stay in the registers.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr std::size_t kInputs = linreg::kInputs;

  static std::uint64_t lookback(const Params& q) { return sat_sub(q.period, 1); }
  static State warm_up(Inputs in, const Params& q) {
    return State::warm_up(in[0].subspan(1), q.period);
  }
};

// The descriptor the generic drivers run (see drivers/window_desc.hpp).
struct Desc : RegressionDesc<Desc> {
  static constexpr std::size_t kOutputs = linreg::kOutputs, kOptionalOutputs = linreg::kOptionalOutputs;
  // [linreg, linregslope, linregintercept]
  template <class V>
  static std::array<V, 3> outputs(const Fit<V>& f) { return {f.value, f.slope, f.intercept}; }
};

// inputs [real], options [period]; outputs [linreg, linregslope,
// linregintercept] (the optional ones empty unless their flags ask for them).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::linreg
