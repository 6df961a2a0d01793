#pragma once
// SUPERSMOOTHER: the Ehlers two-pole low-pass filter. It smooths a series
// while lagging it little.
//
// Coefficients of the whole period n (the option truncated toward zero), with
// the constants 1.414 and 2.828 (not the square root of 2):
//   g  = 3.141592653589793 / n
//   h  = exp(-1.414 * g)
//   a1 = cos(1.414 * g) * (h + h)
//   m  = exp(-2.828 * g),  a2 = -m
//   b0 = ((1 - a1) + m) * 0.5
// Step, one bar x: the product y2 * a2 and the sum prev_real + x rounded on
// their own, the rest two fused multiply-adds:
//   y = fma(b0, prev_real + x, fma(a1, y1, y2 * a2))
// The warm-up starts from y1 = y2 = prev_real = 0 and steps the first n bars;
// output j belongs to bar n + j.
//
// supersmoother::State is a building block: the roofing filter embeds it as
// its second stage and advances it with supersmoother::step, one template over
// the state's value type (State: double; SimdState<L>: lanes_t<L>).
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

namespace ovira::supersmoother {

struct State {
  double y1 = 0.0;         // the last output
  double y2 = 0.0;         // the output before it
  double prev_real = 0.0;  // the last input (in the roofing filter: the last high-pass value)
  double a1 = 0.0;         // first feedback coefficient
  double a2 = 0.0;         // second feedback coefficient (negative)
  double b0 = 0.0;         // gain on the sum of the last two inputs

  // The coefficients of period n, every other field 0.
  static State coefficients(std::uint64_t n);
  // The coefficients of period n stepped over the first min(n, x.size()) bars.
  static State warm_up(Series x, std::uint64_t n);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("y1", &State::y1), json::field("y2", &State::y2),
                           json::field("prev_real", &State::prev_real), json::field("a1", &State::a1),
                           json::field("a2", &State::a2), json::field("b0", &State::b0));
  }
};
// The public state is the core state.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// One bar on a state whose fields have the value type V (State, or
// SimdState<L> with V = lanes_t<L>): returns the output and moves the state.
template <class S, class V>
inline V step(S& s, const V& x) {
  const V p = s.y2 * s.a2;
  const V q = fmadd(s.a1, s.y1, p);
  const V sum = s.prev_real + x;
  const V y = fmadd(s.b0, sum, q);
  s.y2 = s.y1;
  s.y1 = y;
  s.prev_real = x;
  return y;
}

// The lane form: the fields of State, one lane per series.
template <std::size_t L>
struct SimdState {
  lanes_t<L> y1, y2, prev_real, a1, a2, b0;

  lanes_t<L> update(const lanes_t<L>& x) { return step(*this, x); }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::y1), gather_field<L>(refs, &State::y2),
          gather_field<L>(refs, &State::prev_real), gather_field<L>(refs, &State::a1),
          gather_field<L>(refs, &State::a2), gather_field<L>(refs, &State::b0)};
}
// Only the last two outputs and the last input change; the coefficients stay.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.y1, refs, &State::y1);
  scatter_field<L>(s.y2, refs, &State::y2);
  scatter_field<L>(s.prev_real, refs, &State::prev_real);
}

// The descriptor the generic drivers run: options [period], the first output
// at bar p, the state its own public state (smoother.hpp).
struct Desc : smoother::SmootherDesc<Desc> {
  using State = supersmoother::State;
  using Public = IndicatorState;
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = supersmoother::kInputs, kOutputs = supersmoother::kOutputs,
                               kOptionalOutputs = supersmoother::kOptionalOutputs;
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::supersmoother
