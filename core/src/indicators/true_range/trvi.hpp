#pragma once
// TRVI, the true range volatility indicator: the percentage change over the
// last p bars of an EMA of the true range,
//   trvi_t = ((ema_t - ema_{t-p}) / ema_{t-p}) * 100,
// the EMA (alpha = 2 / (p + 1)) seeded with high[0] - low[0].
//
// Inputs high, low, close; option period; output `trvi` (the first value for
// bar 2p - 1); optional outputs `tr` (the first value for bar 1) and `ema`
// (the first value for bar p + 1).
//
// The period must be at least 2. With a period below 2 the ring of past EMA
// values would be empty when the first output is formed, and that output
// would divide by a slot that was never written; such a period is refused as
// InvalidOptions in every form.
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "indicators/true_range/tr.hpp"
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/kernel_rings.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::trvi {

struct State {
  // The EMA of the last p bars, the oldest at `index` (capacity p).
  Buffer<double> buffer;
  ema::State ema_state;  // the EMA of the true range, alpha = 2 / (p + 1)
  tr::State tr_state;    // close of the last bar consumed

  // Consumes bars 0 .. 2p-2 of the series (at least 2p - 1 bars, p >= 2).
  // tr_out (when not empty) receives the true ranges of bars 1 .. 2p-2 and
  // ema_out (when not empty) the EMA of bars p+1 .. 2p-2, each from its
  // element 0. Afterwards the ring is full: the EMA of bars p-1 .. 2p-2.
  static State warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut tr_out,
                       SeriesMut ema_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("ema_state", &State::ema_state),
                           json::field("tr_state", &State::tr_state));
  }
};
using IndicatorState = State;

// The output of one bar, in any lane width, from the new EMA and the EMA of p
// bars before (`old`, read from the ring before the new value overwrites it):
// subtraction, division, multiplication by 100, each rounded. No guard on a
// zero `old` (an infinity, or NaN over bars that never move).
template <class V>
inline V percent_change(const V& ema, const V& old) {
  return ((ema - old) / old) * splat<V>(100.0);
}

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 1, kOptionalOutputs = 2;

struct Desc {
  using State = trvi::State;
  using Public = IndicatorState;
  // The ring of averages as the batch forms return it: by asset as the
  // asset's last kernel call left it, by option where its own pushes left
  // it.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::buffer>>;
  // 2 lanes per kernel call: wider groups spill the lane state and the
  // lane views out of the registers and run slower per lane.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses products with sums
  // p, and the length requirement 2 * period formed in float64, then converted.
  using Params = drivers::DoubledPeriodParams;
  static constexpr std::size_t kInputs = trvi::kInputs, kOutputs = trvi::kOutputs,
                               kOptionalOutputs = trvi::kOptionalOutputs;

  static Params params(Options o) { return Params::from(o); }
  // At least 2 (see the file comment); NaN fails.
  static bool options_ok(Options o) { return period_ok(drivers::option(o, 0), 2.0); }
  static std::uint64_t need(const Params& q) { return q.need; }
  static std::uint64_t cursor(const Params& q) { return sat_sub(sat_mul(q.period, 2), 1); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Outputs trvi, tr, ema: `tr` starts at bar 1 and `ema` at bar p + 1, so
  // the warm-up writes their first 2p - 2 and p - 2 values.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 1 ? sat_sub(sat_mul(q.period, 2), 2) : m == 2 ? sat_sub(q.period, 2) : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, lead[1], lead[2]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    with_state_rings(io, &State::buffer, [&](auto& ring) { run(io, ring); });
  }

 private:
  template <class Io, class Ring>
  static void run(const Io& io, Ring& ring) {
    constexpr std::size_t L = Io::kLanes;
    const auto ema_refs = project_states(io.states, &State::ema_state);
    const auto tr_refs = project_states(io.states, &State::tr_state);
    ema::SimdState<L> e = ema::load_states<L>(ema_refs);
    tr::SimdState<L> t = tr::load_states<L>(tr_refs);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto trvi_out = io.output(0), tr_out = io.output(1), ema_out = io.output(2);
    const bool extra = tr_out.enabled() || ema_out.enabled();
    for (std::size_t i = 0; i < io.steps; ++i) {
      const auto old = ring.oldest();
      const auto tr = t.update(high[i], low[i], close[i]);
      const auto ema = ema::step(e.ema, e.inv_multiplier, e.multiplier, tr);
      ring.push(ema);
      trvi_out.put(i, percent_change(ema, old));
      if (extra) {
        if (tr_out.enabled()) tr_out.put(i, tr);
        if (ema_out.enabled()) ema_out.put(i, ema);
      }
    }
    ema::store_states<L>(e, ema_refs);
    tr::store_states<L>(t, tr_refs);
  }
};

// Whole input: [trvi (len - 2p + 1), tr (len - 1, flag 0), ema (len - p - 1,
// flag 1)] and the final state. A period below 2 or NaN: InvalidOptions; high
// shorter than 2 * period (formed in float64, then converted): NotEnoughData;
// low or close of another length: InvalidInputs.
// Continuation: one value of each output per new bar. Empty chunk: NotEnoughData.
// 2 * period formed in float64, converted with saturation (2.5 gives 5).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::trvi
