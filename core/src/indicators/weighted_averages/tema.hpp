#pragma once
// TEMA: three chained EMAs with the factor a = 2 / (p + 1) (the input, the
// first average, the second average) combined as 3 e - 3 e2 + e3. Optional
// outputs, in this order: `dema` (2 e - e2) and `ema` (e).
//
// Per bar, each a single-rounding fused multiply-add after the product is
// rounded, in this order:
//   e    = fma(e,  1 - a, x * a)
//   e2   = fma(e2, 1 - a, a * e)
//   dema = fma(e, 2, -e2)
//   e3   = fma(e3, 1 - a, a * e2)
//   tema = fma(e, 3, fma(e2, -3, e3))
// The first three are DEMA's step on the embedded dema::State.
//
// Alignment: `tema` begins at bar 3p - 3, `dema` at 2p - 2 and `ema` at p,
// all ending with the input; the warm-up fills the optional values of the
// bars before 3p - 3. For p = 1 the `ema` output begins one bar after the
// others: the value of bar 0 has no slot.
//
// tema::State and its warm-up are shared with TRIX.
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/weighted_averages/dema.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::tema {

struct State {
  dema::State dema_state;  // the first two averages and the factors
  double ema3 = 0.0;       // the average of the second average

  // The state after bar 3p - 4 of x: the DEMA warm-up (its `ema` values into
  // ema_out), then bar 2p - 2 steps the first two averages and seeds the third
  // with the second, then bars 2p - 1 .. 3p - 4 step all three. The DEMA and
  // EMA values of the bars from 2p - 2 on go to dema_out and ema_out. Each
  // buffer holds the last size() bars of x (bar i at element
  // i - (x.size() - size()), written only where that element exists; empty:
  // nothing is written). For p = 1 bar 0 seeds the averages and is then
  // stepped once, as bar 2p - 2. p >= 1 and x holds at least 3p - 3 values and
  // at least one.
  static State warm_up(Series x, std::uint64_t p, SeriesMut dema_out = {}, SeriesMut ema_out = {});

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("dema_state", &State::dema_state), json::field("ema3", &State::ema3));
  }
};
// The public state is the core state.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 2;

// The values of one bar; the bar's `ema` is the first average after the step.
template <class V>
struct Step {
  V tema, dema;
};

// One bar over the three averages.
template <class V>
inline Step<V> step(V& ema, V& ema2, V& ema3, const V& inv_multiplier, const V& multiplier, const V& two,
                    const V& three, const V& minus_three, const V& x) {
  const V d = dema::step(ema, ema2, inv_multiplier, multiplier, two, x);
  ema3 = fmadd(ema3, inv_multiplier, multiplier * ema2);
  return {fmadd(ema, three, fmadd(ema2, minus_three, ema3)), d};
}
// The same on a series state.
inline Step<double> step(State& s, double x) {
  dema::State& d = s.dema_state;
  return step(d.ema_state.ema, d.ema2, s.ema3, d.ema_state.inv_multiplier, d.ema_state.multiplier, 2.0, 3.0, -3.0,
              x);
}

// The lane form, layered over the DEMA lane form.
template <std::size_t L>
struct SimdState {
  dema::SimdState<L> dema_state;
  lanes_t<L> ema3;
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  SimdState<L> s;
  s.ema3 = gather_field<L>(refs, &State::ema3);
  s.dema_state = dema::load_states<L>(project_states(refs, &State::dema_state));
  return s;
}
// Only the three averages change.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.ema3, refs, &State::ema3);
  dema::store_states<L>(s.dema_state, project_states(refs, &State::dema_state));
}

// The descriptor the generic drivers run (see drivers/descriptor.hpp). The
// optional outputs begin before the cursor: their lead values come from the
// warm-up.
struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = tema::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call (with every fused multiply-add a vector one, see
  // lanes.hpp, 4 beat 2); at 8 the lane state spills out of the registers.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = tema::kInputs, kOutputs = tema::kOutputs,
                               kOptionalOutputs = tema::kOptionalOutputs;

  // 3p - 2 (saturating). A period below 1 converts to 0 and sets no length
  // requirement of its own: the batch forms test the lengths first and then
  // report such a period as InvalidOptions.
  static std::uint64_t need(const Params& q) {
    return sat_mul_sub(q.period, 3, 2);
  }
  // The warm-up stops before bar 3p - 3, the first `tema` bar. For p = 1 it
  // also steps bar 0 (the `tema` and `dema` values of bar 0 are then their
  // leads), so that the lanes start at bar 1, where the `ema` output begins.
  static std::uint64_t cursor(const Params& q) { return q.period <= 1 ? q.period : sat_mul(q.period, 3) - 3; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `dema` begins at bar 2p - 2 and `ema` at bar p: p - 1 and 2p - 3 bars
  // before the cursor.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    const std::uint64_t p = q.period;
    if (p <= 1) return m == 2 ? 0 : p;
    return m == 0 ? 0 : m == 1 ? p - 1 : 2 * p - 3;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    // Each lead holds the values of the bars just before the cursor.
    State s = State::warm_up(in[0].first(static_cast<std::size_t>(cursor(q))), q.period, lead[1], lead[2]);
    if (q.period == 1) {
      const Step<double> v = step(s, in[0][0]);
      lead[0][0] = v.tema;
      if (!lead[1].empty()) lead[1][0] = v.dema;
    }
    return s;
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    SimdState<L> s = load_states<L>(io.states);
    ema::SimdState<L>& e = s.dema_state.ema_state;
    const V two = splat<V>(2.0), three = splat<V>(3.0), minus_three = splat<V>(-3.0);
    const auto x = io.fresh(0);
    const auto out = io.output(0);
    const auto out_dema = io.output(1);
    const auto out_ema = io.output(2);
    const bool with_dema = out_dema.enabled(), with_ema = out_ema.enabled();
    for (std::size_t i = 0; i < io.steps; ++i) {
      const Step<V> v =
          step(e.ema, s.dema_state.ema2, s.ema3, e.inv_multiplier, e.multiplier, two, three, minus_three, x[i]);
      out.put(i, v.tema);
      if (with_dema) out_dema.put(i, v.dema);
      if (with_ema) out_ema.put(i, e.ema);
    }
    store_states<L>(s, io.states);
  }
};

// Continues the state over new bars; an empty chunk is NotEnoughData and
// leaves the state unchanged.
// 3p - 2 (saturating); 2^64 - 1 for a period that converts to 0.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::tema
