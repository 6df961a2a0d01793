#pragma once
// DEMA: twice an EMA of the input less the EMA of that EMA, both with the
// factor 2 / (p + 1). Optional output `ema`: the first average itself.
//
// The first average is an embedded ema::State advanced by ema::step; per bar,
// each a single-rounding fused multiply-add after the product is rounded:
//   ema  = fma(ema,  1 - a, x * a)
//   ema2 = fma(ema2, 1 - a, a * ema)
//   dema = fma(ema, 2, -ema2)
//
// Alignment: `dema` begins at bar 2p - 2 and `ema` at bar p; both end with
// the input. The first average is seeded with bar 0 and the second one with
// the first average after bar p - 1, so the warm-up fills the `ema` values of
// bars p .. 2p - 3 before the first `dema` value exists. For p = 1 the `ema`
// output begins one bar after `dema`: the value of bar 0 has no slot.
//
// dema::State is embedded by TEMA (and so by TRIX), which advance it with
// dema::step and move it in and out of lanes with dema::load_states /
// dema::store_states.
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
#include "indicators/moving_averages/ema.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::dema {

struct State {
  ema::State ema_state;  // the first average and the two factors
  double ema2 = 0.0;     // the average of the first average

  // Seeds the first average with x[0] and steps it over bars 1 .. p-1, seeds
  // the second average with it, then steps both over bars p .. 2p-3. The
  // first average of those bars goes to `ema_out`, which holds the last
  // ema_out.size() bars of x (bar i at element i - (x.size() - ema_out.size()),
  // written only where that element exists; empty: nothing is written).
  // p >= 1 and x holds every bar it reads: at least p and 2p - 2 values.
  static State warm_up(Series x, std::uint64_t p, SeriesMut ema_out = {});

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("ema_state", &State::ema_state), json::field("ema2", &State::ema2));
  }
};
// The public state is the core state.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

// One bar: advances both averages and returns the DEMA value; `ema` then
// holds the bar's first average.
template <class V>
inline V step(V& ema, V& ema2, const V& inv_multiplier, const V& multiplier, const V& two, const V& x) {
  ema::step(ema, inv_multiplier, multiplier, x);
  ema2 = fmadd(ema2, inv_multiplier, multiplier * ema);
  return fmadd(ema, two, negate(ema2));
}
// The same on a series state.
inline double step(State& s, double x) {
  return step(s.ema_state.ema, s.ema2, s.ema_state.inv_multiplier, s.ema_state.multiplier, 2.0, x);
}

// The lane form, layered over the EMA lane form.
template <std::size_t L>
struct SimdState {
  ema::SimdState<L> ema_state;
  lanes_t<L> ema2;
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  SimdState<L> s;
  s.ema2 = gather_field<L>(refs, &State::ema2);
  s.ema_state = ema::load_states<L>(project_states(refs, &State::ema_state));
  return s;
}
// Only the two averages change.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.ema2, refs, &State::ema2);
  ema::store_states<L>(s.ema_state, project_states(refs, &State::ema_state));
}

// The descriptor the generic drivers run (see drivers/descriptor.hpp). The
// `ema` output begins before the cursor: its lead values come from the
// warm-up.
struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = dema::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: wider groups spill the lane state and the
  // lane views out of the registers and run slower per lane.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = dema::kInputs, kOutputs = dema::kOutputs,
                               kOptionalOutputs = dema::kOptionalOutputs;

  // 2p - 1. A period below 1 converts to 0, whose requirement no series
  // meets: the batch forms report such a period as NotEnoughData.
  static std::uint64_t need(const Params& q) {
    return q.period == 0 ? kCountMax : sat_mul_sub(q.period, 2, 1);
  }
  // The warm-up stops before bar 2p - 2, the first `dema` bar. For p = 1 it
  // also steps bar 0 (the `dema` value of bar 0 is then its lead), so that
  // the lanes start at bar 1, where the `ema` output begins.
  static std::uint64_t cursor(const Params& q) { return q.period <= 1 ? q.period : sat_mul(q.period, 2) - 2; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `ema` begins at bar p, p - 2 bars before the cursor.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    if (q.period <= 1) return m == 0 ? q.period : 0;
    return m == 0 ? 0 : q.period - 2;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    // The lead of `ema` holds the values of the bars just before the cursor.
    State s = State::warm_up(in[0].first(static_cast<std::size_t>(cursor(q))), q.period, lead[1]);
    if (q.period == 1) lead[0][0] = step(s, in[0][0]);
    return s;
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    SimdState<L> s = load_states<L>(io.states);
    const V two = splat<V>(2.0);
    const auto x = io.fresh(0);
    const auto out = io.output(0);
    const auto out_ema = io.output(1);
    const bool with_ema = out_ema.enabled();
    for (std::size_t i = 0; i < io.steps; ++i) {
      out.put(i, step(s.ema_state.ema, s.ema2, s.ema_state.inv_multiplier, s.ema_state.multiplier, two, x[i]));
      if (with_ema) out_ema.put(i, s.ema_state.ema);
    }
    store_states<L>(s, io.states);
  }
};

// Continues the state over new bars; an empty chunk is NotEnoughData and
// leaves the state unchanged.
// 2p - 1 (saturating); 2^64 - 1 for a period that converts to 0.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::dema
