#pragma once
// CVI, Chaikin's volatility indicator: the percentage change over the last p
// bars of an EMA of the bar range,
//   cvi_t = ((ema_t - ema_{t-p}) / ema_{t-p}) * 100,
// the EMA (alpha = 2 / (p + 1)) seeded with the range of bar 0. The range is
// high - low raised to 2^-52 (bar_range.hpp), in the warm-up as in the step,
// so the EMA stays positive and a flat series gives 0 rather than infinities.
//
// Inputs high, low; option period (at least 1); output `cvi`, the first value
// for bar 2p - 1. The state keeps the EMA and a ring of its last p values;
// the step reads the value p bars back before it overwrites it. The length
// requirement is the option doubled in float64, then truncated: 2p bars for a
// whole period (that many give one value), one more where the fractional part
// is one half or more (2.5 needs 5 bars, runs as 2 and gives 2 values).
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "indicators/range_averages/bar_range.hpp"
#include "indicators/true_range/trvi.hpp"
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/kernel_rings.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::cvi {

struct State {
  // The EMA of the last p bars, the oldest at `index` (capacity p, full).
  Buffer<double> buffer;
  ema::State ema_state;  // the EMA of the bar range, alpha = 2 / (p + 1)

  // Consumes bars 0 .. 2p-2 (at least 2p - 1 bars, p >= 1). Afterwards the
  // ring is full: the EMA of bars p-1 .. 2p-2 (for p = 1, of bar 0).
  static State warm_up(Series high, Series low, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("ema_state", &State::ema_state));
  }
  // The step reads the ring as a full window of the last p values.
  std::string json_check() const;
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 2, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

struct Desc : drivers::OptionsOf<drivers::DoubledPeriodParams> {
  using State = cvi::State;
  using Public = IndicatorState;
  // The ring of averages as the batch forms return it: by asset as the
  // asset's last kernel call left it, by option where its own pushes left
  // it.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::buffer>>;
  // 2 lanes per kernel call: wider groups spill the lane state, and the
  // per-lane rings of the by-option kernels cost more than the lanes save
  // (measured: by option 0.35x of a loop of whole-input runs at 8 lanes).
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = cvi::kInputs, kOutputs = cvi::kOutputs,
                               kOptionalOutputs = cvi::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return q.need; }
  // The warm-up consumes bars 0 .. 2p-2 of the truncated period.
  static std::uint64_t cursor(const Params& q) { return sat_sub(sat_mul(q.period, 2), 1); }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], in[1], q.period); }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    with_state_rings(io, &State::buffer, [&](auto& ring) { run(io, ring); });
  }

 private:
  template <class Io, class Ring>
  static void run(const Io& io, Ring& ring) {
    constexpr std::size_t L = Io::kLanes;
    const auto refs = project_states(io.states, &State::ema_state);
    ema::SimdState<L> e = ema::load_states<L>(refs);
    const auto high = io.fresh(0), low = io.fresh(1);
    const auto out = io.output(0);
    for (std::size_t i = 0; i < io.steps; ++i) {
      const auto old = ring.oldest();
      const auto now = e.update(range_averages::bar_range(high[i], low[i]));
      ring.push(now);
      out.put(i, trvi::percent_change(now, old));
    }
    ema::store_states<L>(e, refs);
  }
};

// Whole input: [cvi (len - 2p + 1 values)] and the final state. A period
// below 1 or NaN: InvalidOptions; high shorter than the doubled option
// (truncated): NotEnoughData; low of another length: InvalidInputs.
// Continuation: one value per new bar.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::cvi
