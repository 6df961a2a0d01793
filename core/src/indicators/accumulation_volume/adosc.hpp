#pragma once
// ADOSC, the Chaikin A/D oscillator: a short and a long EMA of the AD line
// (ad.hpp) and their difference. Per bar: the AD step, then both averages
// with the EMA step (ema.hpp), short first,
//   short = fma(short, 1 - a_s, ad * a_s),  long = fma(long, 1 - a_l, ad * a_l),
//   adosc = short - long.
//
// Options [short_period, long_period]: short at least 1 and below long as
// given, and the truncated periods must differ (s < l; with s = l the
// `short_ema` output would begin one slot after `adosc`). Outputs `adosc`
// (from bar l - 1), optional `short_ema` (from bar s), `long_ema` (from bar
// l - 1) and `ad` (from bar 0). The warm-up seeds both averages with the AD
// value of bar 0 and steps them over bars 1 .. l - 2.
//
// The state keeps the two averages side by side as the JSON form of a
// two-lane EMA state (lane 0 short, lane 1 long), the embedded AD state and a
// unit marker.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/accumulation_volume/ad.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/ma_oscillators/apo.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::adosc {

// The short (lane 0) and long (lane 1) EMA states side by side.
struct EmaPair {
  std::array<double, 2> ema{};             // the averages after the last bar
  std::array<double, 2> inv_multiplier{};  // 1 - multiplier
  std::array<double, 2> multiplier{};      // 2 / (s + 1) and 2 / (l + 1)

  // Object form only; unknown keys refused.
  static constexpr json::Rules json_rules{"struct SimdState", false, json::Unknown::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("ema", &EmaPair::ema), json::field("inv_multiplier", &EmaPair::inv_multiplier),
                           json::field("multiplier", &EmaPair::multiplier));
  }
};

struct State {
  EmaPair ema_state;
  ad::State ad_state;
  json::Unit state;

  // Consumes bars 0 .. l - 2 (the inputs hold at least l - 1 bars, 1 <= s <
  // l). `short_out` (empty, or l - 1 - s values) receives the short average
  // of bars s .. l - 2, `ad_out` (empty, or l - 1 values) the AD line of bars
  // 0 .. l - 2.
  static State warm_up(Inputs in, std::uint64_t s, std::uint64_t l, SeriesMut short_out, SeriesMut ad_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("ema_state", &State::ema_state), json::field("ad_state", &State::ad_state),
                           json::field("state", &State::state));
  }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 4, kOptions = 2, kOutputs = 1, kOptionalOutputs = 3;

// The lane form: the two averages (EMA lane forms) and the AD line.
template <std::size_t L>
struct SimdState {
  ema::SimdState<L> short_ema, long_ema;
  ad::SimdState<L> ad;

  // One bar: the AD step, then both averages; returns short - long.
  lanes_t<L> update(const lanes_t<L>& high, const lanes_t<L>& low, const lanes_t<L>& close,
                    const lanes_t<L>& volume) {
    return apo::step(short_ema, long_ema, ad.update(high, low, close, volume));
  }
};

namespace detail {
// Element k (0 short, 1 long) of a pair field of a state.
template <std::size_t K>
struct PairAt {
  std::array<double, 2> EmaPair::*field;
  double& operator()(State& s) const { return (s.ema_state.*field)[K]; }
};
template <std::size_t L, std::size_t K, class Refs>
ema::SimdState<L> load_ema(const Refs& refs) {
  return {gather_with<L>(refs, PairAt<K>{&EmaPair::ema}), gather_with<L>(refs, PairAt<K>{&EmaPair::inv_multiplier}),
          gather_with<L>(refs, PairAt<K>{&EmaPair::multiplier})};
}
}  // namespace detail

template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {detail::load_ema<L, 0>(refs), detail::load_ema<L, 1>(refs),
          ad::load_states<L>(project_states(refs, &State::ad_state))};
}
// Only the averages and the line change.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_with<L>(s.short_ema.ema, refs, detail::PairAt<0>{&EmaPair::ema});
  scatter_with<L>(s.long_ema.ema, refs, detail::PairAt<1>{&EmaPair::ema});
  ad::store_states<L>(s.ad, project_states(refs, &State::ad_state));
}

// The descriptor the generic drivers run (see drivers/descriptor.hpp).
// `short_ema` and `ad` begin before the cursor: their lead values come from
// the warm-up.
struct Desc : drivers::OptionsOf<apo::Params> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = adosc::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: four input streams per lane and, with the
  // optional outputs, four output streams; at 4 lanes and more the group
  // reads and writes more streams than the prefetchers follow (8 lanes ran
  // at 0.33x a loop of whole runs, 2 at 1.3x).
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // the AD and EMA steps fuse products with sums
  static constexpr std::size_t kInputs = adosc::kInputs, kOutputs = adosc::kOutputs,
                               kOptionalOutputs = adosc::kOptionalOutputs;

  // l bars give the first `adosc` value (bar l - 1).
  static std::uint64_t need(const Params& q) { return q.long_period; }
  static std::uint64_t cursor(const Params& q) { return sat_sub(q.long_period, 1); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Outputs adosc, short_ema, long_ema, ad: `short_ema` begins at bar s,
  // `ad` at bar 0.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 1 ? sat_sub(cursor(q), q.short_period) : m == 3 ? cursor(q) : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in, q.short_period, q.long_period, lead[1], lead[3]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2), volume = io.fresh(3);
    const auto out = io.output(0), out_short = io.output(1), out_long = io.output(2), out_ad = io.output(3);
    const bool with_short = out_short.enabled(), with_long = out_long.enabled(), with_ad = out_ad.enabled();
    const std::size_t steps = io.steps;
    if (!(with_short || with_long || with_ad)) {
      for (std::size_t i = 0; i < steps; ++i) out.put(i, s.update(high[i], low[i], close[i], volume[i]));
    } else {
      std::size_t i = 0;
      if constexpr (L > 1) {
        // Two bars at a time: each lane's two values of an output in one
        // store (OutColumn::put_pair) rather than a scatter per bar.
        using V = lanes_t<L>;
        for (; i + 2 <= steps; i += 2) {
          const V a0 = s.update(high[i], low[i], close[i], volume[i]);
          const V s0 = s.short_ema.ema, l0 = s.long_ema.ema, d0 = s.ad.ad;
          const V a1 = s.update(high[i + 1], low[i + 1], close[i + 1], volume[i + 1]);
          out.put_pair(i, a0, a1);
          if (with_short) out_short.put_pair(i, s0, s.short_ema.ema);
          if (with_long) out_long.put_pair(i, l0, s.long_ema.ema);
          if (with_ad) out_ad.put_pair(i, d0, s.ad.ad);
        }
      }
      for (; i < steps; ++i) {
        out.put(i, s.update(high[i], low[i], close[i], volume[i]));
        if (with_short) out_short.put(i, s.short_ema.ema);
        if (with_long) out_long.put(i, s.long_ema.ema);
        if (with_ad) out_ad.put(i, s.ad.ad);
      }
    }
    store_states<L>(s, io.states);
  }
};

// Whole input: [adosc, short_ema (flag 0), long_ema (flag 1), ad (flag 2)]
// and the state. Options refused: InvalidOptions (first); high of fewer than
// l values: NotEnoughData; low, close or volume of another length:
// InvalidInputs. Continuation: one value of each output per new bar.
// min_data: l.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::adosc
