#pragma once
// AD, the accumulation/distribution line: a running total of volume weighted
// by where each bar closes within its range,
//   ad = fma(((close - low) - high) + close) / (high - low), volume, ad)
// on a bar whose range high - low is above 2^-52 (or NaN, which makes the
// total NaN); a bar with a range at or below 2^-52 (flat, inverted) leaves it.
//
// Inputs high, low, close, volume; no options; output `ad`, one value per bar
// from bar 0. The state is the running total alone. The step below is the
// money-flow building block of the indicators over the AD line (ADOSC embeds
// ad::State under "ad_state" and advances it with ad::step). The by-asset
// batch runs on the road train; there is no by-option form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/pairs.hpp"
#include "indicators/accumulation_volume/running.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::ad {

struct State {
  double ad = 0.0;  // the line after the last bar

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() { return std::make_tuple(json::field("ad", &State::ad)); }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 4, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

// Ranges at or below this leave the line unchanged.
inline constexpr double kMinRange = 2.220446049250313e-16;  // 2^-52

// The close location value of a bar: where the close sits in the range, from
// -1 (at the low) to +1 (at the high). The numerator in exactly this order.
template <class V>
OVIRA_INLINE V close_location(const V& high, const V& low, const V& close) {
  return (((close - low) - high) + close) / (high - low);
}

// Whether a bar leaves the line as it is: its range is at or below 2^-52 (a
// NaN range is not, and moves it).
template <class V>
OVIRA_INLINE auto stays(const V& high, const V& low) {
  return high - low <= splat<V>(kMinRange);
}

// The two factors of a bar's money flow, in any lane width: the close
// location value and the volume on a bar that moves the line, -0.0 and +0.0
// on one that stays. fma(-0.0, +0.0, ad) is ad bit for bit (+0.0, -0.0
// and NaN alike), so the line has the bits of keeping it, and the choice
// stays off the chain from bar to bar.
template <class V>
OVIRA_INLINE void flow_factors(const V& high, const V& low, const V& close, const V& volume, V& location,
                               V& weight) {
  const auto m = stays(high, low);
  location = select(m, splat<V>(-0.0), close_location(high, low, close));
  weight = select(m, splat<V>(0.0), volume);
}

// One bar in any lane width: the bar's money flow added to the line in one
// fused multiply-add (which leaves it as it was on a bar that does not move
// it). Returns the new line.
template <class V>
OVIRA_INLINE V step(V& ad, const V& high, const V& low, const V& close, const V& volume) {
  V location, weight;
  flow_factors(high, low, close, volume, location, weight);
  ad = fmadd(location, weight, ad);
  return ad;
}

template <std::size_t L>
struct SimdState {
  lanes_t<L> ad;

  lanes_t<L> update(const lanes_t<L>& high, const lanes_t<L>& low, const lanes_t<L>& close,
                    const lanes_t<L>& volume) {
    return step(ad, high, low, close, volume);
  }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::ad)};
}
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.ad, refs, &State::ad);
}

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = ad::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: each lane runs as the whole input does (see
  // kernel), and 4 interleaved chains ran no faster than 2 (the loop is
  // bound by its instructions, about eleven per bar and series, not by the
  // chain) while reading twice the streams at once.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses the money flow with the line
  static constexpr std::size_t kInputs = ad::kInputs, kOutputs = ad::kOutputs,
                               kOptionalOutputs = ad::kOptionalOutputs;

  static std::uint64_t need(const Params&) { return 1; }
  static std::uint64_t cursor(const Params&) { return 0; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs, const Params&) { return {}; }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  // Every lane group, one lane included, runs each series as the one-lane
  // run does: the factors of two bars at a time as pairs (one division for
  // both), then the two fused multiply-adds of its chain, the line stored in
  // pairs. A group of two interleaves its two chains in one loop, so each
  // hides the other's latency; no transposes across series.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    static_assert(!Io::kSharedInput, "no by-option form");
    std::array<double, L> ad;
    std::array<const double*, L> high, low, close, volume;
    std::array<double*, L> out;
    for (std::size_t l = 0; l < L; ++l) {
      ad[l] = io.states[l]->ad;
      high[l] = io.fresh(0).at[l];
      low[l] = io.fresh(1).at[l];
      close[l] = io.fresh(2).at[l];
      volume[l] = io.fresh(3).at[l];
      out[l] = io.out[0][l];
    }
    const std::size_t steps = io.steps;
    std::size_t i = 0;
    const auto pairs = [&](auto prefetch) OVIRA_INLINE_LAMBDA {
      using P = Lanes<2>;
      for (; i + 2 <= steps; i += 2) {
        detail::unroll<L>([&](auto l) OVIRA_INLINE_LAMBDA {
          if constexpr (decltype(prefetch)::value) {
            if ((i & 7) == 0) {
              const double* const in[4] = {high[l], low[l], close[l], volume[l]};
              drivers::prefetch_ahead(in, i);
            }
          }
          P location, weight;
          flow_factors(P::load(high[l] + i), P::load(low[l] + i), P::load(close[l] + i), P::load(volume[l] + i),
                       location, weight);
          const double first = fmadd(location.first(), weight.first(), ad[l]);
          ad[l] = fmadd(location.second(), weight.second(), first);
          P::pair(first, ad[l]).store(out[l] + i);
        });
      }
    };
    if (drivers::prefetches(steps))
      pairs(std::true_type{});
    else
      pairs(std::false_type{});
    for (std::size_t l = 0; l < L; ++l) {
      for (std::size_t j = i; j < steps; ++j) out[l][j] = step(ad[l], high[l][j], low[l][j], close[l][j], volume[l][j]);
      io.states[l]->ad = ad[l];
    }
  }
};

// Whole input: [ad] (n values) and the state. An empty high: NotEnoughData
// (whatever the other lengths); low, close or volume of another length:
// InvalidInputs. Options and flags are not read. Continuation: one value per
// new bar. min_data: 1.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::ad
