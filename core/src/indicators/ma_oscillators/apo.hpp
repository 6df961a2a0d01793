#pragma once
// APO: the absolute price oscillator, the short EMA of the input less its
// long EMA. Optional outputs, in this order: `short_ema` and `long_ema`.
//
// Both averages are embedded ema::State values advanced by ema::step, short
// first; per bar, each a single-rounding fused multiply-add after the product
// is rounded:
//   short = fma(short, 1 - a_s, x * a_s)
//   long  = fma(long,  1 - a_l, x * a_l)
//   apo   = short - long
//
// Alignment: `apo` and `long_ema` begin at bar l - 1, `short_ema` at bar s;
// all end with the input. The warm-up seeds both averages with bar 0 and
// steps them over bars 1 .. l - 2, writing the `short_ema` values of bars
// s .. l - 2. Short and long periods must differ once truncated (s < l):
// with s = l the `short_ema` output would begin after `apo`, one slot before
// its own first value.
//
// apo::State (two EMAs, short then long) is also PPO's state; the lane form,
// load_states / store_states and the warm-up below serve both indicators.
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

namespace ovira::apo {

struct State {
  ema::State short_ema;  // the EMA over the short period
  ema::State long_ema;   // the EMA over the long period

  // Seeds both averages with x[0] and steps them over bars 1 .. bars - 1. The
  // short average of bars s .. bars - 1 goes to `short_out[bar - s]` (empty:
  // nothing is written). 1 <= bars <= x.size(), s < bars or short_out empty.
  static State warm_up(Series x, std::uint64_t s, std::uint64_t l, std::uint64_t bars, SeriesMut short_out = {});

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("short_ema", &State::short_ema), json::field("long_ema", &State::long_ema));
  }
};
// The public state is the core state.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 2, kOutputs = 1, kOptionalOutputs = 2;

// One bar of both averages (their lane forms), short first; returns the APO
// value short - long. MACD's line is this step too.
template <class E, class V>
inline V step(E& short_ema, E& long_ema, const V& x) {
  const V sh = short_ema.update(x);
  return sh - long_ema.update(x);
}

// The lane form, two EMA lane forms.
template <std::size_t L>
struct SimdState {
  ema::SimdState<L> short_ema, long_ema;
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {ema::load_states<L>(project_states(refs, &State::short_ema)),
          ema::load_states<L>(project_states(refs, &State::long_ema))};
}
// Only the two averages change.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  ema::store_states<L>(s.short_ema, project_states(refs, &State::short_ema));
  ema::store_states<L>(s.long_ema, project_states(refs, &State::long_ema));
}

// options [short_period, long_period], shared with PPO.
struct Params {
  std::uint64_t short_period = 0, long_period = 0;

  static Params from(Options o) { return {to_count(drivers::option(o, 0)), to_count(drivers::option(o, 1))}; }
  // short_period >= 1 and short_period < long_period as given (NaN fails
  // both), and the truncated periods differ.
  static bool ok(Options o) {
    const double s = drivers::option(o, 0), l = drivers::option(o, 1);
    return period_ok(s) && s < l && to_count(s) < to_count(l);
  }
};

// The descriptor the generic drivers run (see drivers/descriptor.hpp). The
// `short_ema` output begins before the cursor: its lead values come from the
// warm-up.
struct Desc : drivers::OptionsOf<Params> {
  using State = apo::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: with its optional outputs asked for, 8 lanes
  // write 24 output streams per bar, whose pointers no longer stay in
  // registers, and run slower per lane.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = apo::kInputs, kOutputs = apo::kOutputs,
                               kOptionalOutputs = apo::kOptionalOutputs;

  // l bars give the first `apo` value (bar l - 1).
  static std::uint64_t need(const Params& q) { return q.long_period; }
  static std::uint64_t cursor(const Params& q) { return sat_sub(q.long_period, 1); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `short_ema` begins at bar s, l - 1 - s bars before the cursor.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 1 ? sat_sub(cursor(q), q.short_period) : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], q.short_period, q.long_period, cursor(q), lead[1]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto x = io.fresh(0);
    const auto out = io.output(0), out_short = io.output(1), out_long = io.output(2);
    const bool with_short = out_short.enabled(), with_long = out_long.enabled();
    using V = typename Io::V;
    const std::size_t steps = io.steps;
    for (std::size_t i = 0; i < steps; ++i) {
      out.put(i, step(s.short_ema, s.long_ema, V(x[i])));
      if (with_short) out_short.put(i, s.short_ema.ema);
      if (with_long) out_long.put(i, s.long_ema.ema);
    }
    store_states<L>(s, io.states);
  }
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::apo
