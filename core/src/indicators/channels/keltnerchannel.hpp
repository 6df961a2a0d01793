#pragma once
// The Keltner channel: an exponential moving average of the close (the middle
// line) with bands `step` average true ranges below and above it.
//
// Inputs high, low, close; options [period, step]; outputs `lower`, `middle`,
// `upper` (the first value for bar p) and the optional outputs `atr` (same
// bars) and `tr` (the first value for bar 1). The state embeds an ATR state
// (atr::State, Wilder's smoothing of the true range) and an EMA state of the
// close (ema::State) and advances both with their own steps:
//   atr    = fma(atr, (p-1)/p, tr * (1 - (p-1)/p))
//   middle = fma(ema, 1 - a, close * a),  a = 2 / (p + 1)
//   offset = atr * step;  lower = middle - offset;  upper = middle + offset
// The bands are a plain product and a plain sum or difference. The by-asset
// form is a loop of whole-input runs; the by-option form runs the option sets
// in lanes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "indicators/true_range/atr.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::keltnerchannel {

struct State {
  atr::State atr_state;  // the ATR and the last close
  ema::State ema_state;  // the middle line
  double step = 0.0;     // band width in ATRs

  // The state after bars 0 .. p-1: the ATR warm-up (its true ranges of bars
  // 1 .. p-1 written to tr_out when it is not empty) and the EMA warm-up of
  // the closes. Needs 1 <= p <= the series' length.
  static State warm_up(Series high, Series low, Series close, std::uint64_t p, double step, SeriesMut tr_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("atr_state", &State::atr_state), json::field("ema_state", &State::ema_state),
                           json::field("step", &State::step));
  }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 3, kOptions = 2, kOutputs = 3, kOptionalOutputs = 2;

// Lane form of L states.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  atr::SimdState<L> atr_state;
  ema::SimdState<L> ema_state;
  V step;
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {atr::load_states<L>(project_states(refs, &State::atr_state)),
          ema::load_states<L>(project_states(refs, &State::ema_state)), gather_field<L>(refs, &State::step)};
}
// Writes back what a bar changes: the ATR, the last close and the average.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  atr::store_states<L>(s.atr_state, project_states(refs, &State::atr_state));
  ema::store_states<L>(s.ema_state, project_states(refs, &State::ema_state));
}

struct Desc : drivers::OptionsOf<drivers::PeriodPositiveParams> {
  using State = keltnerchannel::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call, as the ATR: wider groups spill the lane state
  // out of the registers.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // both smoothings fuse products with sums
  // The by-asset loop runs the whole-input checks asset by asset.
  static constexpr bool kLoopChecksPerRun = true;
  static constexpr std::size_t kInputs = keltnerchannel::kInputs, kOutputs = keltnerchannel::kOutputs,
                               kOptionalOutputs = keltnerchannel::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Outputs lower, middle, upper, atr, tr: `tr` starts at bar 1, its first
  // p - 1 values from the warm-up.
  static std::uint64_t lead(const Params& q, std::size_t m) { return m == 4 ? q.period - 1 : 0; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, q.value, lead[4]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }
  static Result<Run<Public>> whole(Inputs in, Options o, Flags f) { return drivers::whole_input<Desc>(in, o, f); }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    SimdState<L> s = load_states<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto lower = io.output(0), middle = io.output(1), upper = io.output(2);
    const auto atr_out = io.output(3), tr_out = io.output(4);
    const bool extra = atr_out.enabled() || tr_out.enabled();
    for (std::size_t i = 0; i < io.steps; ++i) {
      const V c = close[i];
      V tr;
      const V atr = s.atr_state.step(high[i], low[i], c, tr);
      const V mid = s.ema_state.update(c);
      const V offset = atr * s.step;
      lower.put(i, mid - offset);
      middle.put(i, mid);
      upper.put(i, mid + offset);
      if (extra) {
        if (atr_out.enabled()) atr_out.put(i, atr);
        if (tr_out.enabled()) tr_out.put(i, tr);
      }
    }
    store_states<L>(s, io.states);
  }
};

// Whole input: [lower, middle, upper (len - p each), atr (len - p, flag 0),
// tr (len - 1, flag 1)] and the state after the last bar. A period below 1 or
// a step not above 0 (NaN included): InvalidOptions, tested first; high of p
// bars or fewer: NotEnoughData; low or close of another length: InvalidInputs.
// Continuation: one value of each per new bar; an empty chunk is
// NotEnoughData. min_data: p + 1, saturating (the step is not tested).
// by_asset: one whole-input run per asset, the first failing asset's error;
// by_option: the option sets in lanes, lengths tested before the options.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::keltnerchannel
