#pragma once
// SuperTrend: a trailing line `step` average true ranges below the bar's
// median price while the trend is up and as far above it while the trend is
// down. The line only ratchets with the trend; the trend turns when the close
// crosses the line's previous value.
//
// Inputs high, low, close; options period, step; output `supertrend` (the
// first value for bar p); optional outputs `atr` (same bars), `tr` (from bar
// 1) and `medprice` (from bar 0). The average true range is an embedded ATR
// state (atr::State, advanced by its own step).
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <utility>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/true_range/atr.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::supertrend {

// Lane form of L SuperTrend states; with L = 1 (V = double, the trend a
// bool) it is the scalar step.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  using M = decltype(std::declval<V>() < std::declval<V>());
  atr::SimdState<L> atr_state;
  V prev_st, prev_ub, prev_lb, step;
  M up;

  // One bar; returns the line and sets the bar's true range and median.
  //  1. the ATR step (true range, then fma(atr, (p-1)/p, (1/p) * tr));
  //  2. trend: up when prev_st < close, down when close < prev_st, else kept
  //     (equal, or either NaN);
  //  3. median = (high + low) * 0.5, d = step * atr, bands median -/+ d;
  //  4. up: line = the lower band, never below the previous lower band; down:
  //     line = the upper band, never above the previous upper band. A NaN band
  //     keeps the previous one; a NaN previous band gives way to a number.
  //     The other side's band is kept as computed.
  V update(const V& high, const V& low, const V& close, V& tr, V& med) {
    const V atr = atr_state.step(high, low, close, tr);
    up = (prev_st < close) | (up & !(close < prev_st));
    med = (high + low) * splat<V>(0.5);
    const V d = step * atr;
    const V upper = med + d, lower = med - d;
    const V lo = select(lower == lower, vmax(prev_lb, lower), prev_lb);
    const V hi = select(upper == upper, vmin(prev_ub, upper), prev_ub);
    prev_lb = select(up, lo, lower);
    prev_ub = select(up, upper, hi);
    prev_st = select(up, lo, hi);
    return prev_st;
  }
  const V& atr() const { return atr_state.wilders_state.wilders; }
};

// The SuperTrend state: the ATR and the line and bands of the last bar.
struct State {
  atr::State atr_state;  // the Wilder ATR and the last close
  double prev_st = 0.0;  // the line of the last bar
  double prev_ub = 0.0;  // upper band: clamped while down, as computed while up
  double prev_lb = 0.0;  // lower band: clamped while up, as computed while down
  double step = 0.0;     // option step: the band distance in ATRs
  bool trend = false;    // true: up (the line follows the lower band)

  // Consumes bars 0 .. p-1: the ATR warm-up (true ranges of bars 1 .. p-1 to
  // tr_out[0 .. p-2], when not empty), the medians of bars 0 .. p-1 to
  // med_out[0 .. p-1] (when not empty), and the seed of bar p-1 from the
  // warm-up ATR: trend up when close[p-1] > 0 (else down, NaN included), the
  // line the lower band while up and the upper band while down, the other
  // band as computed. Needs 1 <= p <= len.
  static State warm_up(Series high, Series low, Series close, std::uint64_t p, double step, SeriesMut tr_out,
                       SeriesMut med_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("atr_state", &State::atr_state), json::field("prev_st", &State::prev_st),
                           json::field("prev_ub", &State::prev_ub), json::field("prev_lb", &State::prev_lb),
                           json::field("step", &State::step), json::field("trend", &State::trend));
  }
};
using IndicatorState = State;

// Gathers up to L states (lanes beyond refs.size() hold 0.0, trend down).
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  using V = lanes_t<L>;
  const V trend = gather_with<L>(refs, [](const State& s) { return s.trend ? 1.0 : 0.0; });
  return {atr::load_states<L>(project_states(refs, &State::atr_state)),
          gather_field<L>(refs, &State::prev_st),
          gather_field<L>(refs, &State::prev_ub),
          gather_field<L>(refs, &State::prev_lb),
          gather_field<L>(refs, &State::step),
          trend == splat<V>(1.0)};
}
// Writes back what a step changes (step and the ATR weights stay).
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  using V = lanes_t<L>;
  atr::store_states<L>(s.atr_state, project_states(refs, &State::atr_state));
  scatter_field<L>(s.prev_st, refs, &State::prev_st);
  scatter_field<L>(s.prev_ub, refs, &State::prev_ub);
  scatter_field<L>(s.prev_lb, refs, &State::prev_lb);
  alignas(16) double up[L];
  store_lanes<V>(up, select(s.up, splat<V>(1.0), splat<V>(0.0)));
  for (std::size_t l = 0; l < refs.size(); ++l)
    if (refs[l]) refs[l]->trend = up[l] == 1.0;
}

inline constexpr std::size_t kInputs = 3, kOptions = 2, kOutputs = 1, kOptionalOutputs = 3;

struct Desc : drivers::OptionsOf<drivers::PeriodPositiveParams> {
  using State = supertrend::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: the nine lane fields of 4 lanes spill.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // the ATR step is an fma
  static constexpr std::size_t kInputs = supertrend::kInputs, kOutputs = supertrend::kOutputs,
                               kOptionalOutputs = supertrend::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `tr` starts at bar 1 and `medprice` at bar 0: the warm-up writes their
  // first p - 1 and p values.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 2 ? q.period - 1 : m == 3 ? q.period : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, q.value, lead[2], lead[3]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    SimdState<L> s = load_states<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto line = io.output(0), atr_out = io.output(1), tr_out = io.output(2), med_out = io.output(3);
    V tr, med;
    if (!atr_out.enabled() && !tr_out.enabled() && !med_out.enabled()) {
      for (std::size_t i = 0; i < io.steps; ++i) line.put(i, s.update(high[i], low[i], close[i], tr, med));
    } else {
      for (std::size_t i = 0; i < io.steps; ++i) {
        line.put(i, s.update(high[i], low[i], close[i], tr, med));
        if (atr_out.enabled()) atr_out.put(i, s.atr());
        if (tr_out.enabled()) tr_out.put(i, tr);
        if (med_out.enabled()) med_out.put(i, med);
      }
    }
    store_states<L>(s, io.states);
  }
};

// Whole input: [supertrend (len - p), atr (len - p, flag 0), tr (len - 1,
// flag 1), medprice (len, flag 2)] and the state. A period below 1 or a step
// not above 0 (NaN included): InvalidOptions; len <= p: NotEnoughData; low or
// close of another length: InvalidInputs. Continuation: one value of each
// output per new bar (empty chunk: NotEnoughData). min_data: p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::supertrend
