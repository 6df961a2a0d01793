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
#include "indicators/accumulation_volume/volume_index.hpp"
#include "json/record.hpp"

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

// One bar in any lane width: the index moves where the volume rises.
template <class V>
OVIRA_INLINE V step(V& index, V& prev_close, V& prev_volume, const V& close, const V& volume) {
  return volume_index::step<volume_index::Moves::kOnRise>(index, prev_close, prev_volume, close, volume);
}

inline constexpr std::size_t kInputs = 2, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = pvi::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = pvi::kInputs, kOutputs = pvi::kOutputs,
                               kOptionalOutputs = pvi::kOptionalOutputs;
  static constexpr std::size_t kMaxLanes = 1;  // see volume_index::kernel

  static std::uint64_t need(const Params&) { return 2; }
  static std::uint64_t cursor(const Params&) { return 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Bar 0 seeds the index at 1000 with its close and volume.
  static State warm_up(Inputs in, const Params&) { return State{kStart, in[0][0], in[1][0]}; }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    volume_index::kernel<volume_index::Moves::kOnRise, State>(io, &State::pvi);
  }
};

// Whole input: `pvi` (len - 1 values) and the state after the last bar. Close
// shorter than 2 bars: NotEnoughData; volume of another length: InvalidInputs.
// Continuation: one value per new bar. N assets on the road train; no
// by-option form.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::pvi
