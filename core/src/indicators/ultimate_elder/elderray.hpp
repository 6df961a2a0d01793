#pragma once
// ELDERRAY, the Elder ray: how far a bar's high (bull power) and low (bear
// power) stand from an EMA of the close,
//   bull = high - ema,  bear = low - ema,
// the EMA (alpha = 2 / (p + 1)) taking in the bar's close first.
//
// Inputs high, low, close; option period; outputs `bull` and `bear` (the first
// value for bar p), optional output `ema` (flag 0), the average they were
// measured from. The state is the EMA's own state (ema::State), advanced by
// its step; high and low leave nothing behind.
#include <cstddef>
#include <cstdint>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/moving_averages/ema.hpp"

namespace ovira::elderray {

using IndicatorState = ema::State;

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 2, kOptionalOutputs = 1;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = ema::State;
  using Public = IndicatorState;
  static constexpr bool kFma = true;  // the EMA step fuses products with sums
  static constexpr std::size_t kInputs = elderray::kInputs, kOutputs = elderray::kOutputs,
                               kOptionalOutputs = elderray::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  // The EMA's warm-up over the closes of bars 0 .. p-1; output 0 is bar p.
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[2], q.period); }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    ema::SimdState<L> e = ema::load_states<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto bull = io.output(0), bear = io.output(1), ema_out = io.output(2);
    for (std::size_t i = 0; i < io.steps; ++i) {
      const auto avg = e.update(close[i]);
      bull.put(i, high[i] - avg);
      bear.put(i, low[i] - avg);
      if (ema_out.enabled()) ema_out.put(i, avg);
    }
    ema::store_states<L>(e, io.states);
  }
};

// Whole input: [bull, bear (n - p each), ema (n - p, flag 0)] and the EMA
// state. Period below 1 (NaN included): InvalidOptions; high shorter than
// p + 1: NotEnoughData; low or close of another length: InvalidInputs.
// Continuation: one value of each output per new bar, with the multipliers
// the state carries. min_data: p + 1 (saturating).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::elderray
