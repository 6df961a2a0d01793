#pragma once
// KVO, the Klinger volume oscillator: a signed volume force per bar, and the
// difference between a short and a long EMA of it.
//
// Per bar t, with hlc = (high + low) + close and range = high - low:
//   the trend turns up when it is down and hlc rises above the last bar's
//   hlc, down when it is up and hlc falls below it (comparisons with NaN are
//   false: a NaN never turns it);
//   cm = max(range, 2^-52) + (the last bar's range where the trend turned,
//        cm itself where it did not), the floor keeping a NaN range NaN;
//   vf = (volume * |fma(range / cm, 2, -1)|) * 100, negated in a down trend;
//   short = fma(short, 1 - a_s, vf * a_s), long likewise (the EMA step),
//   kvo = short - long (APO's step over the force).
// Bar 0 gives only hlc and range. Bar 1 seeds: trend = hlc(1) > hlc(0), cm
// starts from range(0) where the two sums differ (0 where they are equal or
// unordered), and both averages take vf(1).
//
// Options [short_period, long_period] (short_long.hpp). Outputs `kvo` (from
// bar l), optional `short_ema` (from bar s) and `long_ema` (from bar l). The
// state is the two EMA states, cm, the last bar's hlc and range and the trend.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/ma_oscillators/apo.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "indicators/simple_momentum/divisor.hpp"
#include "indicators/volume_oscillators/short_long.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::kvo {

struct State {
  ema::State short_ema;   // the short average of the volume force
  ema::State long_ema;    // the long average
  double cm = 0.0;        // the cumulative measurement of the last bar
  double prev_hlc = 0.0;  // high + low + close of the last bar
  double prev_hl = 0.0;   // high - low of the last bar
  bool trend = false;     // true while the trend is up

  // Consumes bars 0 .. l - 1 (the inputs hold at least l + 1 bars, since bar
  // 1 decides the first trend; 1 <= s <= l). `short_out` (empty, or l - s
  // values) receives the short average of bars s .. l - 1.
  static State warm_up(Inputs in, std::uint64_t s, std::uint64_t l, SeriesMut short_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("short_ema", &State::short_ema), json::field("long_ema", &State::long_ema),
                           json::field("cm", &State::cm), json::field("prev_hlc", &State::prev_hlc),
                           json::field("prev_hl", &State::prev_hl), json::field("trend", &State::trend));
  }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 4, kOptions = 2, kOutputs = 1, kOptionalOutputs = 2;

// One bar's volume force in any lane width (M: the mask type of V). Moves
// the trend, cm and the last bar's hlc and range on to this bar.
template <class V, class M>
OVIRA_INLINE V force(V& cm, M& trend, V& prev_hlc, V& prev_hl, const V& high, const V& low, const V& close,
                     const V& volume) {
  const V hlc = (high + low) + close;
  const V range = high - low;
  const M change = ((prev_hlc < hlc) & !trend) | ((hlc < prev_hlc) & trend);
  cm = simple_momentum::floored(range) + select(change, prev_hl, cm);
  trend = trend ^ change;
  const V f = fmadd(range / cm, splat<V>(2.0), splat<V>(-1.0));
  const V vf = (volume * vabs(f)) * splat<V>(100.0);
  prev_hlc = hlc;
  prev_hl = range;
  return select(trend, vf, negate(vf));
}

// The lane form of L states.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  ema::SimdState<L> short_ema, long_ema;
  V cm, prev_hlc, prev_hl;
  mask_t<L> trend;

  // One bar: the force, then both averages; returns short - long.
  OVIRA_INLINE V update(const V& high, const V& low, const V& close, const V& volume) {
    return apo::step(short_ema, long_ema, force(cm, trend, prev_hlc, prev_hl, high, low, close, volume));
  }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {ema::load_states<L>(project_states(refs, &State::short_ema)),
          ema::load_states<L>(project_states(refs, &State::long_ema)),
          gather_field<L>(refs, &State::cm),
          gather_field<L>(refs, &State::prev_hlc),
          gather_field<L>(refs, &State::prev_hl),
          gather_mask<L>(refs, &State::trend)};
}
// The multipliers do not change.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  ema::store_states<L>(s.short_ema, project_states(refs, &State::short_ema));
  ema::store_states<L>(s.long_ema, project_states(refs, &State::long_ema));
  scatter_field<L>(s.cm, refs, &State::cm);
  scatter_field<L>(s.prev_hlc, refs, &State::prev_hlc);
  scatter_field<L>(s.prev_hl, refs, &State::prev_hl);
  scatter_mask<L>(s.trend, refs, &State::trend);
}

// The descriptor the generic drivers run (see drivers/descriptor.hpp). The
// `short_ema` output begins before the cursor: its lead values come from the
// warm-up.
struct Desc : drivers::OptionsOf<volume_oscillators::ShortLong> {
  using State = kvo::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: four input streams per lane (and up to three
  // output streams), as ADOSC.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // the force and the EMA steps fuse
  static constexpr std::size_t kInputs = kvo::kInputs, kOutputs = kvo::kOutputs,
                               kOptionalOutputs = kvo::kOptionalOutputs;

  // l + 1 bars give the first `kvo` value (bar l).
  static std::uint64_t need(const Params& q) { return sat_add(q.long_period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.long_period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `short_ema` begins at bar s, l - s bars before the cursor.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 1 ? sat_sub(q.long_period, q.short_period) : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in, q.short_period, q.long_period, lead[1]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  // One series runs as both lanes of a pair: the step's choices (the
  // trend turns on about every other bar of real prices) then blend in the
  // vector unit instead of jumping or crossing to the integer registers,
  // and each lane performs the operations of a lone double (same bits).
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    if constexpr (L == 1) {
      advance<2>(io, std::array<State*, 2>{io.states[0], io.states[0]});
    } else {
      advance<L>(io, io.states);
    }
  }

 private:
  // The segment of `io` on lane states of width W: W = L, or the pair for
  // one lane (both lanes the one series).
  template <std::size_t W, class Io, class Refs>
  static void advance(const Io& io, const Refs& refs) {
    using V = lanes_t<W>;
    const auto at = [](const auto& column, std::size_t i) { return splat_as<V>(column[i]); };
    const auto value = [](const V& v) {
      if constexpr (W == Io::kLanes)
        return v;
      else
        return v.first();
    };
    SimdState<W> s = load_states<W>(refs);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2), volume = io.fresh(3);
    const auto out = io.output(0), out_short = io.output(1), out_long = io.output(2);
    const bool with_short = out_short.enabled(), with_long = out_long.enabled();
    const std::size_t steps = io.steps;
    if (!(with_short || with_long)) {
      for (std::size_t i = 0; i < steps; ++i)
        out.put(i, value(s.update(at(high, i), at(low, i), at(close, i), at(volume, i))));
    } else {
      for (std::size_t i = 0; i < steps; ++i) {
        out.put(i, value(s.update(at(high, i), at(low, i), at(close, i), at(volume, i))));
        if (with_short) out_short.put(i, value(s.short_ema.ema));
        if (with_long) out_long.put(i, value(s.long_ema.ema));
      }
    }
    store_states<W>(s, refs);
  }
};

// Whole input: [kvo, short_ema (flag 0), long_ema (flag 1)] and the state.
// Options refused: InvalidOptions (first); high of l or fewer values:
// NotEnoughData; low, close or volume of another length: InvalidInputs.
// Continuation: one value of each output per new bar. min_data: l + 1.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::kvo
