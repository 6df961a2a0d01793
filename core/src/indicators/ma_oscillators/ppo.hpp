#pragma once
// PPO: the percentage price oscillator, the distance of the short EMA of the
// input from its long EMA as a percentage of the long one. Optional outputs,
// in this order: `short_ema` and `long_ema` (the divisor shown, see below).
//
// The state is APO's (two embedded ema::State values, short then long,
// advanced by ema::step); per bar:
//   short = fma(short, 1 - a_s, x * a_s)
//   long  = fma(long,  1 - a_l, x * a_l)
//   d     = 2^-52 > long ? 2^-52 : long      (a NaN long stays NaN)
//   ppo   = ((short - d) * 100) / d          (nothing fused)
// The state keeps the raw long average; `long_ema` shows d. The floor never
// turns a NaN average into a number.
//
// Alignment: `ppo` and `long_ema` begin at bar l, `short_ema` at bar s; all
// end with the input. The warm-up seeds both averages with bar 0 and steps
// them over bars 1 .. l - 1, writing the `short_ema` values of bars
// s .. l - 1. Short and long periods must differ once truncated (s < l), as
// for APO.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/ma_oscillators/apo.hpp"

namespace ovira::ppo {

// PPO's state is APO's: the same fields and the same JSON form.
using State = apo::State;
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 2, kOutputs = 1, kOptionalOutputs = 2;

// The floor of the divisor, 2^-52.
inline constexpr double kFloor = 2.220446049250313e-16;

// The descriptor the generic drivers run (see drivers/descriptor.hpp). The
// `short_ema` output begins before the cursor: its lead values come from the
// warm-up.
struct Desc : drivers::OptionsOf<apo::Params> {
  using State = ppo::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call, as APO.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = ppo::kInputs, kOutputs = ppo::kOutputs,
                               kOptionalOutputs = ppo::kOptionalOutputs;

  // l + 1 bars give the first `ppo` value (bar l).
  static std::uint64_t need(const Params& q) { return sat_add(q.long_period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.long_period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `short_ema` begins at bar s, l - s bars before the cursor.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 1 ? sat_sub(q.long_period, q.short_period) : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], q.short_period, q.long_period, q.long_period, lead[1]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    apo::SimdState<L> s = apo::load_states<L>(io.states);
    const V floor = splat<V>(kFloor), hundred = splat<V>(100.0);
    const auto x = io.fresh(0);
    const auto out = io.output(0), out_short = io.output(1), out_long = io.output(2);
    const bool with_short = out_short.enabled(), with_long = out_long.enabled();
    const std::size_t steps = io.steps;
    for (std::size_t i = 0; i < steps; ++i) {
      const V xi = x[i];
      const V sh = s.short_ema.update(xi);
      const V d = vmax(floor, s.long_ema.update(xi));  // the long average, floored; NaN stays
      out.put(i, ((sh - d) * hundred) / d);
      if (with_short) out_short.put(i, sh);
      if (with_long) out_long.put(i, d);
    }
    apo::store_states<L>(s, io.states);
  }
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::ppo
