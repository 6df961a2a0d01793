#pragma once
// HIGHPASS: the Ehlers one-pole high-pass filter. It passes the fast part of a
// series and removes its slow trend.
//
// Coefficients of the whole period n (the option truncated toward zero; 10.9
// gives exactly the results of 10):
//   angle = 6.283185307179586 / n
//   a1    = (1 - sin(angle)) / cos(angle)
//   a2    = (1 + a1) * 0.5
// Step, one bar x: the difference times a2 rounded first, then one fused
// multiply-add with the previous output:
//   y = fma(a1, y1, (x - prev_real) * a2)
// The warm-up starts from y1 = prev_real = 0 and steps the first n bars (the
// first bar is therefore differenced against 0); output j belongs to bar n + j.
//
// highpass::State is a building block: the roofing filter (and through it the
// Hilbert transform) embeds it and advances it with highpass::step, which is
// one template over the state's value type (State: double; SimdState<L>:
// lanes_t<L>). Lane forms move in and out with load_states<L> / store_states<L>.
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/moving_averages/smoother.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::highpass {

struct State {
  double y1 = 0.0;         // the last output (0 before any bar)
  double prev_real = 0.0;  // the last input (0 before any bar)
  double a1 = 0.0;         // feedback coefficient
  double a2 = 0.0;         // gain on the difference of the last two inputs

  // The coefficients of period n, every other field 0.
  static State coefficients(std::uint64_t n);
  // The coefficients of period n stepped over the first min(n, x.size()) bars.
  static State warm_up(Series x, std::uint64_t n);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("y1", &State::y1), json::field("prev_real", &State::prev_real),
                           json::field("a1", &State::a1), json::field("a2", &State::a2));
  }
};
// The public state is the core state.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// One bar on a state whose fields have the value type V (State, or
// SimdState<L> with V = lanes_t<L>): returns the output and moves the state.
template <class S, class V>
inline V step(S& s, const V& x) {
  const V d = (x - s.prev_real) * s.a2;
  s.y1 = fmadd(s.a1, s.y1, d);
  s.prev_real = x;
  return s.y1;
}

// The lane form: the fields of State, one lane per series.
template <std::size_t L>
struct SimdState {
  lanes_t<L> y1, prev_real, a1, a2;

  lanes_t<L> update(const lanes_t<L>& x) { return step(*this, x); }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::y1), gather_field<L>(refs, &State::prev_real),
          gather_field<L>(refs, &State::a1), gather_field<L>(refs, &State::a2)};
}
// Only the last output and the last input change; the coefficients stay.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.y1, refs, &State::y1);
  scatter_field<L>(s.prev_real, refs, &State::prev_real);
}

// The descriptor the generic drivers run: options [period], the first output
// at bar p, the state its own public state (smoother.hpp).
struct Desc : smoother::SmootherDesc<Desc> {
  using State = highpass::State;
  using Public = IndicatorState;
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses a product with a sum
  static constexpr std::size_t kInputs = highpass::kInputs, kOutputs = highpass::kOutputs,
                               kOptionalOutputs = highpass::kOptionalOutputs;
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::highpass
