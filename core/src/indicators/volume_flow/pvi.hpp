#pragma once
// PVI, the positive volume index: an index that starts at 1000 and moves only
// on bars whose volume is strictly above the previous bar's, by the ratio of
// the bar's close to the previous close.
//
// Inputs close, volume; no options; one output `pvi`, the first value for
// bar 1 (bar 0 only seeds the comparison). The state is the index with the
// last close and volume.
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

namespace ovira::pvi {

inline constexpr double kStart = 1000.0;

struct State {
  double pvi = kStart;
  double close = 0.0;
  double volume = 0.0;

  bool operator==(const State&) const = default;

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("pvi", &State::pvi), json::field("close", &State::close),
                           json::field("volume", &State::volume));
  }
};
using IndicatorState = State;

// The factor of one bar: on a strictly higher volume (false with a NaN on
// either side) ratio = close / previous close, else 1.0. The index times 1.0
// is the index itself, bit for bit (NaN and infinities included), so
// index * factor is the index moved on rising volume and kept otherwise.
template <class V>
OVIRA_INLINE V factor(const V& prev_close, const V& prev_volume, const V& close, const V& volume) {
  return select(prev_volume < volume, close / prev_close, splat<V>(1.0));
}

// One bar; the bar then becomes the previous one.
template <class V>
OVIRA_INLINE V step(V& index, V& prev_close, V& prev_volume, const V& close, const V& volume) {
  index = index * factor(prev_close, prev_volume, close, volume);
  prev_close = close;
  prev_volume = volume;
  return index;
}

inline constexpr std::size_t kInputs = 2, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = pvi::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = pvi::kInputs, kOutputs = pvi::kOutputs,
                               kOptionalOutputs = pvi::kOptionalOutputs;
  // One lane per kernel call: the step is a few operations per bar, so
  // gathering every input across the lanes and scattering the outputs cost
  // more than the lanes saved (16 series of 62,500 bars: half the speed of
  // 16 one-lane runs).
  static constexpr std::size_t kMaxLanes = 1;

  static std::uint64_t need(const Params&) { return 2; }
  static std::uint64_t cursor(const Params&) { return 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Bar 0 seeds the index at 1000 with its close and volume.
  static State warm_up(Inputs in, const Params&) { return State{kStart, in[0][0], in[1][0]}; }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    V index = gather_field<L>(io.states, &State::pvi);
    V prev_close = gather_field<L>(io.states, &State::close);
    V prev_volume = gather_field<L>(io.states, &State::volume);
    const auto close = io.fresh(0), volume = io.fresh(1);
    const auto out = io.output(0);
    std::size_t i = 0;
    if constexpr (L == 1) {
      // The factors depend on the inputs only: two bars form theirs as the
      // two lanes of one vector (no branch on the data); only the product
      // carries from bar to bar.
      const double *c = close.at[0], *v = volume.at[0];
      double* o = out.at[0];
      if (io.steps >= 2) {
        for (; i + 2 <= io.steps; i += 2) {
          alignas(16) double f[2];
          factor(Lanes<2>::of(prev_close, c[i]), Lanes<2>::of(prev_volume, v[i]), Lanes<2>::load(c + i),
                 Lanes<2>::load(v + i))
              .store(f);
          index = index * f[0];
          o[i] = index;
          index = index * f[1];
          o[i + 1] = index;
          prev_close = c[i + 1];
          prev_volume = v[i + 1];
        }
      }
    }
    for (; i < io.steps; ++i) out.put(i, step(index, prev_close, prev_volume, close[i], volume[i]));
    scatter_field<L>(index, io.states, &State::pvi);
    scatter_field<L>(prev_close, io.states, &State::close);
    scatter_field<L>(prev_volume, io.states, &State::volume);
  }
};

// Whole input: `pvi` (len - 1 values) and the state after the last bar. Close
// shorter than 2 bars: NotEnoughData; volume of another length: InvalidInputs.
// Continuation: one value per new bar. N assets on the road train; no
// by-option form.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::pvi
