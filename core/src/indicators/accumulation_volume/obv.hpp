#pragma once
// OBV, on-balance volume: a running total that adds the bar's volume when the
// close rises above the previous close and subtracts it when the close falls
// below it; an equal close, or a NaN on either side, leaves the total.
//
// Inputs close, volume; no options; output `obv`, one value per bar from bar
// 1 (bar 0 is only the first previous close; its volume is never read). The
// state is the total and the last close. The by-asset batch runs on the road
// train; there is no by-option form.
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/accumulation_volume/running.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::obv {

struct State {
  double obv = 0.0;         // the total after the last bar
  double prev_close = 0.0;  // the close of the last bar

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("obv", &State::obv), json::field("prev_close", &State::prev_close));
  }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 2, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

// What a bar adds to the total, in any lane width: the volume on a higher
// close, the negated volume on a lower one, -0.0 otherwise. A NaN volume is
// not negated, so the total becomes that NaN as it did through a subtraction.
// total + -0.0 is the total bit for bit (+0.0, -0.0 and NaN alike), and
// total + (-volume) is total - volume, so the total has the bits of keeping
// it, adding or subtracting; the choice stays off the chain from bar to bar.
template <class V>
OVIRA_INLINE V change(const V& prev_close, const V& close, const V& volume) {
  const V lower = select(volume == volume, negate(volume), volume);
  return select(prev_close < close, volume, select(close < prev_close, lower, splat<V>(-0.0)));
}

// One bar in any lane width (the same operations in every form). Returns the
// new total.
template <class V>
OVIRA_INLINE V step(V& obv, V& prev_close, const V& close, const V& volume) {
  obv = obv + change(prev_close, close, volume);
  prev_close = close;
  return obv;
}

template <std::size_t L>
struct SimdState {
  lanes_t<L> obv, prev_close;

  lanes_t<L> update(const lanes_t<L>& close, const lanes_t<L>& volume) { return step(obv, prev_close, close, volume); }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::obv), gather_field<L>(refs, &State::prev_close)};
}
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.obv, refs, &State::obv);
  scatter_field<L>(s.prev_close, refs, &State::prev_close);
}

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = obv::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: at 8 the lane state and the choice's masks
  // spill out of the vector registers (16 series of 2,000 bars: 4 lanes
  // 38 us, 8 lanes 45 us).
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr std::size_t kInputs = obv::kInputs, kOutputs = obv::kOutputs,
                               kOptionalOutputs = obv::kOptionalOutputs;

  static std::uint64_t need(const Params&) { return 2; }
  static std::uint64_t cursor(const Params&) { return 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Bar 0 is the first previous close.
  static State warm_up(Inputs in, const Params&) { return {0.0, in[0][0]}; }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    if constexpr (Io::kLanes == 1)
      one_lane(*io.states[0], io.fresh(0).at[0], io.fresh(1).at[0], io.steps, io.out[0][0]);
    else
      accumulation::kernel<Desc>(io);
  }

  // The one-lane run: the changes of two bars at a time as one pair (the
  // previous closes of bars i and i + 1 are closes i - 1 and i, the first one
  // the state's), then the two additions of the chain; the totals stored in
  // pairs.
  static void one_lane(State& s, const double* close, const double* volume, std::size_t steps, double* out) {
    using P = Lanes<2>;
    double obv = s.obv;
    std::size_t i = 0;
    const auto pair = [&](const P& prev) OVIRA_INLINE_LAMBDA {
      const P d = change(prev, P::load(close + i), P::load(volume + i));
      const double first = obv + d.first();
      obv = first + d.second();
      store_lanes<P>(out + i, P::pair(first, obv));
    };
    if (steps >= 2) {
      pair(P::pair(s.prev_close, close[0]));
      for (i = 2; i + 2 <= steps; i += 2) pair(P::load(close + i - 1));
    }
    double prev = i ? close[i - 1] : s.prev_close;
    for (; i < steps; ++i) store_lanes<double>(out + i, step(obv, prev, close[i], volume[i]));
    s.obv = obv;
    s.prev_close = prev;
  }
};

// Whole input: [obv] (n - 1 values, from bar 1) and the state. Close of fewer
// than 2 values: NotEnoughData (whatever the volume's length); volume of
// another length: InvalidInputs. Continuation: one value per new bar.
// min_data: 2.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::obv
