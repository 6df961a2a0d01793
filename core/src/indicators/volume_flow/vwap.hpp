#pragma once
// VWAP, the volume weighted average price, cumulative from the first bar:
// the sum of typical price x volume over every bar so far divided by the sum
// of the volumes.
//
// Inputs high, low, close, volume; no options; output `vwap` (one value per
// bar) and the optional `typprice`. The state is the two running sums.
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::vwap {

// The float64 nearest to 1/3: the typical price is a product, not a division.
inline constexpr double kThird = 0.3333333333333333;

// ((high + low) + close) * 1/3, each operation rounded in this order.
template <class V>
OVIRA_INLINE V typical_price(const V& high, const V& low, const V& close) {
  return ((high + low) + close) * splat<V>(kThird);
}

struct State {
  double pv_sum = 0.0;
  double vol_sum = 0.0;

  bool operator==(const State&) const = default;

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("pv_sum", &State::pv_sum), json::field("vol_sum", &State::vol_sum));
  }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 4, kOptions = 0, kOutputs = 1, kOptionalOutputs = 1;

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = vwap::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = vwap::kInputs, kOutputs = vwap::kOutputs,
                               kOptionalOutputs = vwap::kOptionalOutputs;
  // Two lanes per kernel call: one lane waits on its chain of additions and
  // on a division per bar, two lanes share both (one vector each); a third
  // and a fourth would wait on the divider again, and gathering their inputs
  // costs more (16 series of 2,000 bars against 16 one-lane runs: 2 lanes
  // 1.3x, 4 lanes 1.1x, 8 lanes 0.9x). The step is forced inline: as a call
  // per bar it ran the lanes at half the speed of one lane.
  static constexpr std::size_t kMaxLanes = 2;

  static std::uint64_t need(const Params&) { return 1; }
  static std::uint64_t cursor(const Params&) { return 0; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs, const Params&) { return State{}; }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  // pv += typ * volume (product rounded, then the sum), vol += volume,
  // vwap = pv / vol with no guard (0 / 0 is NaN).
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    V pv = gather_field<L>(io.states, &State::pv_sum);
    V vol = gather_field<L>(io.states, &State::vol_sum);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2), volume = io.fresh(3);
    const auto out = io.output(0), typ_out = io.output(1);
    const auto bar = [&](std::size_t i) OVIRA_INLINE_LAMBDA {
      const V typ = typical_price<V>(high[i], low[i], close[i]);
      const V v = volume[i];
      pv = pv + typ * v;
      vol = vol + v;
      out.put(i, pv / vol);
      return typ;
    };
    std::size_t i = 0;
    if constexpr (L > 1) {
      if (typ_out.enabled()) {
        // Two bars at a time: each lane's two typical prices in one store.
        for (; i + 2 <= io.steps; i += 2) {
          const V t0 = bar(i), t1 = bar(i + 1);
          typ_out.put_pair(i, t0, t1);
        }
      }
    }
    if (typ_out.enabled()) {
      for (; i < io.steps; ++i) typ_out.put(i, bar(i));
    } else {
      for (; i < io.steps; ++i) bar(i);
    }
    scatter_field<L>(pv, io.states, &State::pv_sum);
    scatter_field<L>(vol, io.states, &State::vol_sum);
  }
};

// Whole input: `vwap` and `typprice` (len values each) and the sums after the
// last bar. Empty high: NotEnoughData; another input of another length:
// InvalidInputs. N assets on the road train; no by-option form.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::vwap
