#pragma once
// EMV, ease of movement: the move of a bar's midpoint against the previous
// one, scaled by 10000 and by the bar's range and divided by its volume.
//
// Inputs high, low, volume; no options; output `emv` (the first value for bar
// 1) and the optional `medprice` (the midpoint of every bar, bar 0 included).
// The state is the last midpoint.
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

namespace ovira::emv {

// 2^-52: the floor of the range and of the volume.
inline constexpr double kFloor = 2.220446049250313e-16;

struct State {
  double prev_medprice = 0.0;
  json::Unit state;

  bool operator==(const State&) const = default;

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("prev_medprice", &State::prev_medprice), json::field("state", &State::state));
  }
};
using IndicatorState = State;

template <class V>
OVIRA_INLINE V midpoint(const V& high, const V& low) {
  return (high + low) * splat<V>(0.5);
}

// One bar against the previous midpoint: ((mid - prev) * 10000) * r / w,
// r the range and w the volume, each raised to 2^-52 when at or below it; a
// NaN stays NaN (a floor never turns NaN into a number). Sets `mid`.
template <class V>
OVIRA_INLINE V value(const V& prev, const V& high, const V& low, const V& volume, V& mid) {
  const V floor = splat<V>(kFloor);
  mid = midpoint(high, low);
  const V range = high - low;
  const V r = select(range <= floor, floor, range);
  const V w = select(volume <= floor, floor, volume);
  return (((mid - prev) * splat<V>(10000.0)) * r) / w;
}

inline constexpr std::size_t kInputs = 3, kOptions = 0, kOutputs = 1, kOptionalOutputs = 1;

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = emv::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = emv::kInputs, kOutputs = emv::kOutputs,
                               kOptionalOutputs = emv::kOptionalOutputs;

  static std::uint64_t need(const Params&) { return 2; }
  static std::uint64_t cursor(const Params&) { return 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `medprice` starts at bar 0: its first value comes from the warm-up.
  static std::uint64_t lead(const Params&, std::size_t m) { return m == 1 ? 1 : 0; }
  static State warm_up(Inputs in, const Params&, std::span<const SeriesMut> lead) {
    const double mid = midpoint(in[0][0], in[1][0]);
    if (!lead[1].empty()) lead[1][0] = mid;
    return State{mid, {}};
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }
  static Result<Run<Public>> whole(Inputs in, Options o, Flags f) { return drivers::whole_input<Desc>(in, o, f); }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    V prev = gather_field<L>(io.states, &State::prev_medprice);
    const auto high = io.fresh(0), low = io.fresh(1), volume = io.fresh(2);
    const auto out = io.output(0), mid_out = io.output(1);
    std::size_t i = 0;
    if constexpr (L == 1) {
      // Nothing but the midpoint carries from bar to bar: two bars run as
      // the two lanes of one vector, the previous midpoints being the
      // midpoints of the bars before.
      const double *h = high.at[0], *lo = low.at[0], *v = volume.at[0];
      for (; i + 2 <= io.steps; i += 2) {
        Lanes<2> mid;
        const Lanes<2> prev2 = Lanes<2>::of(prev, midpoint(h[i], lo[i]));
        value(prev2, Lanes<2>::load(h + i), Lanes<2>::load(lo + i), Lanes<2>::load(v + i), mid).store(out.at[0] + i);
        if (mid_out.enabled()) mid.store(mid_out.at[0] + i);
        prev = midpoint(h[i + 1], lo[i + 1]);
      }
    }
    for (; i < io.steps; ++i) {
      V mid;
      out.put(i, value(prev, high[i], low[i], volume[i], mid));
      if (mid_out.enabled()) mid_out.put(i, mid);
      prev = mid;
    }
    scatter_field<L>(prev, io.states, &State::prev_medprice);
  }
};

// Whole input: `emv` (len - 1 values), `medprice` (len values or empty) and
// the last midpoint. High shorter than 2 bars: NotEnoughData; low or volume
// of another length: InvalidInputs. By asset: the whole input once per asset,
// in asset order, the first failing asset deciding the error; no by-option
// form.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::emv
