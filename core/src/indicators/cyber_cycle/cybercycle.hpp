#pragma once
// CYBERCYCLE, Ehlers's cyber cycle: the prices are smoothed with a 1-2-2-1
// filter and the second difference of the smoothed series drives a two-pole
// recurrence whose poles are set by the option alpha (0 < alpha < 1):
//   coef = (1 - alpha / 2)^2, d1 = 2 (1 - alpha), d2 = (1 - alpha)^2
//   s     = (fma(x1, 2, x0) + fma(x2, 2, x3)) * 0.16666666666666666
//   cycle = fma(coef, fma(s1, -2, s0) + s2, fma(d1, cycle1, (-d2) * cycle2))
// (x0 the newest price, s0 the newest smoothed price, cycle1 and cycle2 the
// two previous cycle values). Outputs `cycle` and, optionally, `trigger` =
// the previous cycle value. The warm-up over prices 0 .. 5 fills both rings
// and seeds cycle1 and cycle2 with ((x0 - (x1 + x1)) + x2) * 0.25 at prices 5
// and 4; output k belongs to price 6 + k, so 7 prices give the first value.
//
// The state is a building block: trend mode and the cyber cycle Fisher
// transform embed it as their field "cc". They start it with `warm_up` or
// with `start` and `update_filling`, advance it with `Lane<L>::step` inside
// their kernels (`Lane<1>` is the scalar form; every width performs the same
// operations in the same order, so every form gives the same bits), and may
// rewrite a lane's `coef`, `d1`, `d2` from `coefficients` before a step.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "json/record.hpp"
#include "ring_buffer/fixed_ring_buffer.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::cybercycle {

// The recurrence's factors for alpha, each operation rounded on its own.
template <class V>
struct Coefficients {
  V coef, d1, d2;
};
template <class V>
OVIRA_INLINE Coefficients<V> coefficients(const V& alpha) {
  const V h = splat<V>(-0.5) * alpha + splat<V>(1.0);
  const V m = splat<V>(1.0) - alpha;
  return {h * h, m + m, m * m};
}

// The 1-2-2-1 smoothing of the four newest prices (x0 the newest).
template <class V>
OVIRA_INLINE V smooth(const V& x0, const V& x1, const V& x2, const V& x3) {
  return (fmadd(x1, splat<V>(2.0), x0) + fmadd(x2, splat<V>(2.0), x3)) * splat<V>(0.16666666666666666);
}

// One run of the recurrence from the three newest smoothed prices.
template <class V>
OVIRA_INLINE V recurrence(const V& s0, const V& s1, const V& s2, const V& cycle_prev, const V& cycle_prev2,
                          const V& coef, const V& d1, const V& d2) {
  const V b = fmadd(s1, splat<V>(-2.0), s0) + s2;
  const V q = fmadd(d1, cycle_prev, negate(d2) * cycle_prev2);
  return fmadd(coef, b, q);
}

// {"price_buf", "smooth_buf", "cycle_prev", "cycle_prev2", "coef", "d1", "d2"}.
struct State {
  FixedRingBuffer<double, 4> price_buf;   // the last four prices
  FixedRingBuffer<double, 3> smooth_buf;  // the last three smoothed prices
  double cycle_prev = 0.0;                // cycle of the latest bar
  double cycle_prev2 = 0.0;               // cycle of the bar before (the latest bar's trigger)
  double coef = 0.0, d1 = 0.0, d2 = 0.0;

  // Empty rings, both cycles 0, alpha's coefficients: the start of a state
  // that update_filling fills.
  static State start(double alpha);
  // The state after prices 0 .. 5 (x holds at least 6): full rings, cycle_prev
  // and cycle_prev2 the initial cycles at prices 5 and 4.
  static State warm_up(Series x, double alpha);
  // One price on a state whose rings may still be filling: the bar's cycle,
  // or 0.0 (nothing but the rings changed) while a ring is not yet full. On
  // full rings it is the step.
  double update_filling(double x);
  // Both rings full, as every warm-up leaves them (update_filling has filled
  // them).
  bool full() const noexcept { return price_buf.full() && smooth_buf.full(); }

  bool operator==(const State&) const = default;

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("price_buf", &State::price_buf), json::field("smooth_buf", &State::smooth_buf),
                           json::field("cycle_prev", &State::cycle_prev),
                           json::field("cycle_prev2", &State::cycle_prev2), json::field("coef", &State::coef),
                           json::field("d1", &State::d1), json::field("d2", &State::d2));
  }
  // A text keeps its ring positions and counts as written: the rings' own
  // reader refuses an `index` outside a ring or a `count` above its
  // capacity. A `count` below the capacity is kept; the step (Lane::load)
  // reads the four prices and three smoothed prices by age from `index`,
  // every slot as held, and never writes `count`.
};

// The two rings of a cyber cycle state at the member path Outer... of an
// indicator's state (none: the cyber cycle's own state), laid out as kByAsset
// and kByOption in the batch forms (drivers/ring_layout.hpp).
template <drivers::RingLayout kByAsset, drivers::RingLayout kByOption, auto... Outer>
using RingsAt = drivers::Rings<drivers::Ring<kByAsset, kByOption, Outer..., &State::price_buf>,
                               drivers::Ring<kByAsset, kByOption, Outer..., &State::smooth_buf>>;
// The cyber cycle's public state is its core state.
using IndicatorState = State;

// The state of L series (L = 1: the scalar form, V = double) held by age in
// lane values for the length of a kernel call: load, `step` per bar, store.
// Store writes each ring back in place as the same number of pushes on the
// state itself would have left it (its own position advanced by the bars
// stepped), so a state comes out of any form with the same text.
template <std::size_t L>
struct Lane {
  using V = lanes_t<L>;
  V p0, p1, p2, p3;  // the last four prices, newest first
  V s0, s1, s2;      // the last three smoothed prices, newest first
  V cycle_prev, cycle_prev2, coef, d1, d2;
  std::uint64_t bars = 0;  // steps since load

  // One price per lane on full rings: the bar's cycle. The bar's trigger is
  // cycle_prev as it stood before the call.
  OVIRA_INLINE V step(const V& x) {
    const V s = smooth(x, p0, p1, p2);
    const V c = recurrence(s, s0, s1, cycle_prev, cycle_prev2, coef, d1, d2);
    p3 = p2, p2 = p1, p1 = p0, p0 = x;
    s2 = s1, s1 = s0, s0 = s;
    cycle_prev2 = cycle_prev, cycle_prev = c;
    ++bars;
    return c;
  }

  // refs: L pointers to full states (a group's `states`, or
  // project_states(..., &Outer::cc) for an embedded one).
  template <class Refs>
  static Lane load(const Refs& refs) {
    Lane f;
    // The slots as store computes them (no wrap tests, which calls of one
    // bar would often mispredict); the positions are in range.
    const auto price = [&](std::uint64_t k) {
      return gather_with<L>(refs, [k](const State& s) { return s.price_buf.vals[(s.price_buf.index + 3 - k) % 4]; });
    };
    const auto smoothed = [&](std::uint64_t k) {
      return gather_with<L>(refs,
                            [k](const State& s) { return s.smooth_buf.vals[(s.smooth_buf.index + 2 - k) % 3]; });
    };
    f.p0 = price(0), f.p1 = price(1), f.p2 = price(2), f.p3 = price(3);
    f.s0 = smoothed(0), f.s1 = smoothed(1), f.s2 = smoothed(2);
    f.cycle_prev = gather_field<L>(refs, &State::cycle_prev);
    f.cycle_prev2 = gather_field<L>(refs, &State::cycle_prev2);
    f.coef = gather_field<L>(refs, &State::coef);
    f.d1 = gather_field<L>(refs, &State::d1);
    f.d2 = gather_field<L>(refs, &State::d2);
    return f;
  }
  template <class Refs>
  void store(const Refs& refs) const {
    for (std::size_t l = 0; l < refs.size(); ++l) {
      State& s = *refs[l];
      s.price_buf.index = (s.price_buf.index + bars % 4) % 4;
      s.smooth_buf.index = (s.smooth_buf.index + bars % 3) % 3;
    }
    const auto price = [&](const V& v, std::uint64_t k) {
      scatter_with<L>(v, refs, [k](State& s) -> double& { return s.price_buf.vals[(s.price_buf.index + 3 - k) % 4]; });
    };
    const auto smoothed = [&](const V& v, std::uint64_t k) {
      scatter_with<L>(v, refs,
                      [k](State& s) -> double& { return s.smooth_buf.vals[(s.smooth_buf.index + 2 - k) % 3]; });
    };
    price(p0, 0), price(p1, 1), price(p2, 2), price(p3, 3);
    smoothed(s0, 0), smoothed(s1, 1), smoothed(s2, 2);
    scatter_field<L>(cycle_prev, refs, &State::cycle_prev);
    scatter_field<L>(cycle_prev2, refs, &State::cycle_prev2);
    scatter_field<L>(coef, refs, &State::coef);
    scatter_field<L>(d1, refs, &State::d1);
    scatter_field<L>(d2, refs, &State::d2);
  }
};

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

struct Params {
  double alpha = 0.0;
};

struct Desc {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = cybercycle::State;
  using Public = IndicatorState;
  using Params = cybercycle::Params;
  // The rings as both batch forms return them: as the series' last kernel
  // call left them (each laid out oldest first before its bars).
  using Rings = RingsAt<drivers::RingLayout::LastCall, drivers::RingLayout::LastCall>;
  static constexpr std::size_t kInputs = cybercycle::kInputs, kOutputs = cybercycle::kOutputs,
                               kOptionalOutputs = cybercycle::kOptionalOutputs;
  static constexpr bool kFma = true;  // the smoothing and the recurrence
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kOptionsFirst = true;  // alpha before the lengths, in every form

  static Params params(Options o) { return {drivers::option(o, 0)}; }
  // 0 < alpha < 1 (non-finite values are refused before this).
  static bool options_ok(Options o) {
    const double a = drivers::option(o, 0);
    return a > 0.0 && a < 1.0;
  }
  // The warm-up consumes prices 0 .. 5; the kernel's first bar is price 6.
  static std::uint64_t need(const Params&) { return 7; }
  static std::uint64_t cursor(const Params&) { return 6; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.alpha); }
  static Public finish(Inputs, State&& s, const Params&) { return std::move(s); }

  template <class Io>
  static void kernel(const Io& io) {
    Lane<Io::kLanes> f = Lane<Io::kLanes>::load(io.states);
    const auto x = io.fresh(0);
    const auto cycle_out = io.output(0), trigger_out = io.output(1);
    if (trigger_out.enabled()) {
      for (std::size_t i = 0; i < io.steps; ++i) {
        const auto trigger = f.cycle_prev;
        cycle_out.put(i, f.step(x[i]));
        trigger_out.put(i, trigger);
      }
    } else {
      for (std::size_t i = 0; i < io.steps; ++i) cycle_out.put(i, f.step(x[i]));
    }
    f.store(io.states);
  }
};

// inputs [real], options [alpha]; outputs [cycle, trigger (optional)].
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::cybercycle
