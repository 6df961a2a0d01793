#pragma once
// NVI, the negative volume index: an index starting at 1000 that moves by the
// ratio of the close to the previous close on every bar whose volume is below
// the previous bar's volume,
//   nvi = nvi * (close / previous close),
// the ratio rounded first; on other bars (an equal or higher volume, or a NaN
// volume on either side) it stays.
//
// Inputs close, volume; no options; output `nvi`, one value per bar from bar
// 1 (bar 0 is only the reference). The state is the index and the last close
// and volume. The step and kernel are the volume indices' shared ones
// (volume_index.hpp). The by-asset batch runs on the road train; there is no
// by-option form.
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/accumulation_volume/volume_index.hpp"
#include "json/record.hpp"

namespace ovira::nvi {

inline constexpr double kStart = 1000.0;

struct State {
  double nvi = 0.0;     // the index after the last bar
  double close = 0.0;   // the close of the last bar
  double volume = 0.0;  // the volume of the last bar

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("nvi", &State::nvi), json::field("close", &State::close),
                           json::field("volume", &State::volume));
  }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 2, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

// One bar of NVI in any lane width: the index moves where the volume falls.
template <class V>
OVIRA_INLINE V step(V& nvi, V& prev_close, V& prev_volume, const V& close, const V& volume) {
  return volume_index::step<volume_index::Moves::kOnFall>(nvi, prev_close, prev_volume, close, volume);
}

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = nvi::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = nvi::kInputs, kOutputs = nvi::kOutputs,
                               kOptionalOutputs = nvi::kOptionalOutputs;

  static constexpr std::size_t kMaxLanes = 1;  // see volume_index::kernel

  static std::uint64_t need(const Params&) { return 2; }
  static std::uint64_t cursor(const Params&) { return 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Bar 0 is the reference.
  static State warm_up(Inputs in, const Params&) { return {kStart, in[0][0], in[1][0]}; }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    volume_index::kernel<volume_index::Moves::kOnFall, State>(io, &State::nvi);
  }
};

// Whole input: [nvi] (n - 1 values, from bar 1) and the state. Close of fewer
// than 2 values: NotEnoughData (whatever the volume's length); volume of
// another length: InvalidInputs. Continuation: one value per new bar.
// min_data: 2.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::nvi
