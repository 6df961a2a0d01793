#pragma once
// MASS, the mass index: the sum over the last p bars of the ratio of two
// averages of the bar range,
//   e1 = EMA(range), e2 = EMA(e1), ratio = e1 / e2, mass = sum of p ratios,
// both averages with the fixed factor 0.2 whatever the period (the period
// only sets the length of the sum). e1 is seeded with the range of bar 0,
// e2 at bar 8 with one step from e1's own value, and ratios exist from bar
// 16 on, so the first value belongs to bar p + 15 (p + 16 bars give one).
//
// The range is high - low raised to 2^-52 (bar_range.hpp), in the warm-up
// as in the step, so both averages stay positive. A quotient that is not
// above 0 counts as 0; a NaN quotient stays NaN (and so does the sum from
// then on). The sum runs: each bar adds (ratio - the ratio leaving the
// window), the difference formed first.
//
// The state keeps both averages, the ring of the last p ratios and their
// running sum.
#include <cstddef>
#include <cstdint>
#include <span>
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
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/kernel_rings.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::mass {

// Bar of the second average's seed, and of the first ratio.
inline constexpr std::uint64_t kSignalStart = 8, kRatioStart = 16;

struct State {
  Buffer<double> buffer;  // the last p ratios, the oldest at `index` (capacity p, full)
  ema::State ema_state;   // e1, the EMA of the bar range: weights 0.8 and 0.2
  double ema_signal = 0.0;  // e2, the EMA of e1 with the same weights
  double sum = 0.0;         // the running sum of the ratios in the ring: the mass index

  // Consumes bars 0 .. p+15 (at least p + 16 bars, p >= 1) and returns the
  // state after them; its sum is the first value (for bar p + 15).
  static State warm_up(Series high, Series low, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("ema_state", &State::ema_state),
                           json::field("ema_signal", &State::ema_signal), json::field("sum", &State::sum));
  }
  // The step reads the ring as a full window of the last p ratios.
  std::string json_check() const;
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 2, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// One bar in any lane width: both averages stepped with the range, then
// their quotient, at or below 0 counted as 0 (NaN kept).
template <class V>
inline V ratio_step(V& e1, V& e2, const V& inv_multiplier, const V& multiplier, const V& range) {
  const V a = smoother::step(e1, inv_multiplier, multiplier, range);
  const V b = smoother::step(e2, inv_multiplier, multiplier, a);
  return vmax(splat<V>(0.0), a / b);
}

template <std::size_t L>
struct SimdState {
  ema::SimdState<L> ema_state;
  lanes_t<L> ema_signal, sum;

  // The new mass value, from the bar's range and the ratio leaving the window.
  template <class Ring>
  lanes_t<L> update(const lanes_t<L>& range, Ring& ring) {
    const lanes_t<L> r = ratio_step(ema_state.ema, ema_signal, ema_state.inv_multiplier, ema_state.multiplier, range);
    const lanes_t<L> old = ring.oldest();
    ring.push(r);
    sum = sum + (r - old);
    return sum;
  }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {ema::load_states<L>(project_states(refs, &State::ema_state)), gather_field<L>(refs, &State::ema_signal),
          gather_field<L>(refs, &State::sum)};
}
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  ema::store_states<L>(s.ema_state, project_states(refs, &State::ema_state));
  scatter_field<L>(s.ema_signal, refs, &State::ema_signal);
  scatter_field<L>(s.sum, refs, &State::sum);
}

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = mass::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: wider groups spill the lane state, and the
  // per-lane rings of the by-option kernels cost more than the lanes save
  // (measured: by option 0.35x of a loop of whole-input runs at 8 lanes).
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = mass::kInputs, kOutputs = mass::kOutputs,
                               kOptionalOutputs = mass::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, kRatioStart); }
  static std::uint64_t cursor(const Params& q) { return need(q); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // The warm-up writes the first value (bar p + 15).
  static std::uint64_t lead(const Params&, std::size_t) { return 1; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    State s = State::warm_up(in[0], in[1], q.period);
    lead[0][0] = s.sum;
    return s;
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }
  // The ring of ratios as the batch forms return it: by asset as the asset's
  // last kernel call left it, by option oldest first from slot 0.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::OldestFirst, &State::buffer>>;

  template <class Io>
  static void kernel(const Io& io) {
    with_state_rings(io, &State::buffer, [&](auto& ring) { run(io, ring); });
  }

 private:
  template <class Io, class Ring>
  static void run(const Io& io, Ring& ring) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1);
    const auto out = io.output(0);
    for (std::size_t i = 0; i < io.steps; ++i) out.put(i, s.update(range_averages::bar_range(high[i], low[i]), ring));
    store_states<L>(s, io.states);
  }
};

// Whole input: [mass (len - p - 15 values)] and the final state. A period
// below 1 or NaN: InvalidOptions; high shorter than p + 16: NotEnoughData;
// low of another length: InvalidInputs. Continuation: one value per new bar.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::mass
