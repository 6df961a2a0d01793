#pragma once
// EMA: the exponential moving average with the smoothing factor 2 / (p + 1),
// seeded with the first input and warmed up over the first p inputs.
//
// The step rounds the product with the new input first and then adds the
// weighted previous value in one fused multiply-add:
//   ema = fma(ema, inv_multiplier, x * multiplier)
// It is one template over the lane type, so the whole-input loop, the
// continuation and every lane of both batch forms round alike.
//
// ema::State is embedded by other indicators (key `ema_state`); they advance
// it with ema::step and move it in and out of lanes with ema::load_states /
// ema::store_states.
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/moving_averages/smoother.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::ema {

struct State {
  double ema = 0.0;             // the average after the last input
  double inv_multiplier = 0.0;  // weight of the previous average, 1 - multiplier
  double multiplier = 0.0;      // weight of the new input, 2 / (p + 1)
  json::Unit state;

  // The weights of period p.
  static State weights(std::uint64_t p);
  // ema = x[0], then the step over x[1] .. x[p-1]; x holds at least max(p, 1)
  // values.
  static State warm_up(Series x, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("ema", &State::ema), json::field("inv_multiplier", &State::inv_multiplier),
                           json::field("multiplier", &State::multiplier), json::field("state", &State::state));
  }
};
// The EMA's public state is its core state.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// (ema, inv_multiplier, multiplier, x): the shared exponential step.
using smoother::step;

template <std::size_t L>
struct SimdState {
  lanes_t<L> ema, inv_multiplier, multiplier;

  lanes_t<L> update(const lanes_t<L>& x) { return step(ema, inv_multiplier, multiplier, x); }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::ema), gather_field<L>(refs, &State::inv_multiplier),
          gather_field<L>(refs, &State::multiplier)};
}
// Only the average changes.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.ema, refs, &State::ema);
}

// The descriptor the generic drivers run (see smoother.hpp).
struct Desc : smoother::SmootherDesc<Desc> {
  using State = ema::State;
  using Public = IndicatorState;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = ema::kInputs, kOutputs = ema::kOutputs,
                               kOptionalOutputs = ema::kOptionalOutputs;

};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::ema
