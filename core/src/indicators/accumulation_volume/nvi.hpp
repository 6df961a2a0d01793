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
// and volume. The by-asset batch runs on the road train; there is no
// by-option form.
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

// One bar of a volume index in any lane width: where `moves` is set, the
// index times the ratio close / previous close (the ratio rounded first);
// then the bar becomes the previous one. Returns the new index. (The
// positive volume index is this step with the opposite volume test.)
template <class V, class M>
inline V index_step(V& index, V& prev_close, V& prev_volume, const V& close, const V& volume, const M& moves) {
  index = select(moves, index * (close / prev_close), index);
  prev_close = close;
  prev_volume = volume;
  return index;
}

// One bar of NVI: the index moves where the volume falls.
template <class V>
inline V step(V& nvi, V& prev_close, V& prev_volume, const V& close, const V& volume) {
  return index_step(nvi, prev_close, prev_volume, close, volume, volume < prev_volume);
}

template <std::size_t L>
struct SimdState {
  lanes_t<L> nvi, close, volume;

  lanes_t<L> update(const lanes_t<L>& c, const lanes_t<L>& v) { return step(nvi, close, volume, c, v); }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::nvi), gather_field<L>(refs, &State::close),
          gather_field<L>(refs, &State::volume)};
}
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.nvi, refs, &State::nvi);
  scatter_field<L>(s.close, refs, &State::close);
  scatter_field<L>(s.volume, refs, &State::volume);
}

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = nvi::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = nvi::kInputs, kOutputs = nvi::kOutputs,
                               kOptionalOutputs = nvi::kOptionalOutputs;

  static std::uint64_t need(const Params&) { return 2; }
  static std::uint64_t cursor(const Params&) { return 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Bar 0 is the reference.
  static State warm_up(Inputs in, const Params&) { return {kStart, in[0][0], in[1][0]}; }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) { accumulation::kernel<Desc>(io); }
};

// Whole input: [nvi] (n - 1 values, from bar 1) and the state. Close of fewer
// than 2 values: NotEnoughData (whatever the volume's length); volume of
// another length: InvalidInputs. Continuation: one value per new bar.
// min_data: 2.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::nvi
