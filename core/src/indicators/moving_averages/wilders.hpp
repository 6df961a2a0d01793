#pragma once
// Wilders: Wilder's smoothing, an exponential smoothing with weight
// (p - 1) / p on the previous value, seeded with the plain mean of the first
// p inputs.
//
// The step rounds the product with the new input first and then adds the
// weighted previous value in one fused multiply-add:
//   wilders = fma(wilders, multiplier, x * inv_multiplier)
// Here `multiplier` weights the previous value and `inv_multiplier` the new
// input (the opposite of the EMA's names; the field order by role is the
// same).
//
// wilders::State is embedded by other indicators (key `wilders_state`).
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

namespace ovira::wilders {

struct State {
  double wilders = 0.0;         // the smoothed value after the last input
  double multiplier = 0.0;      // weight of the previous value, (p - 1) / p
  double inv_multiplier = 0.0;  // weight of the new input, 1 - multiplier
  json::Unit state;

  // The weights of period p.
  static State weights(std::uint64_t p);
  // The sum of the first min(len, p) values, added left to right from -0.0,
  // divided by p; and the weights.
  static State warm_up(Series x, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("wilders", &State::wilders), json::field("multiplier", &State::multiplier),
                           json::field("inv_multiplier", &State::inv_multiplier),
                           json::field("state", &State::state));
  }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// (wilders, multiplier, inv_multiplier, x): the shared exponential step.
using smoother::step;

template <std::size_t L>
struct SimdState {
  lanes_t<L> wilders, multiplier, inv_multiplier;

  lanes_t<L> update(const lanes_t<L>& x) { return step(wilders, multiplier, inv_multiplier, x); }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::wilders), gather_field<L>(refs, &State::multiplier),
          gather_field<L>(refs, &State::inv_multiplier)};
}
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.wilders, refs, &State::wilders);
}

// The descriptor the generic drivers run (see smoother.hpp).
struct Desc : smoother::SmootherDesc<Desc> {
  using State = wilders::State;
  using Public = IndicatorState;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = wilders::kInputs, kOutputs = wilders::kOutputs,
                               kOptionalOutputs = wilders::kOptionalOutputs;

};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::wilders
