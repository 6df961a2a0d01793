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

template <class V>
inline V step(V& wilders, const V& multiplier, const V& inv_multiplier, const V& x) {
  wilders = fmadd(wilders, multiplier, x * inv_multiplier);
  return wilders;
}

template <std::size_t L>
struct SimdState {
  lanes_t<L> wilders, multiplier, inv_multiplier;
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

struct Desc {
  using State = wilders::State;
  using Public = IndicatorState;
  static constexpr bool kFma = true;  // its step fuses products with sums
  struct Params {
    std::uint64_t period = 0;
  };
  static constexpr std::size_t kInputs = wilders::kInputs, kOutputs = wilders::kOutputs,
                               kOptionalOutputs = wilders::kOptionalOutputs;

  static Params params(Options o) { return {to_count(drivers::option(o, 0))}; }
  static bool options_ok(Options o) { return period_ok(drivers::option(o, 0)); }
  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period); }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto x = io.fresh(0);
    const auto out = io.output(0);
    for (std::size_t i = 0; i < io.steps; ++i) out.put(i, step(s.wilders, s.multiplier, s.inv_multiplier, x[i]));
    store_states<L>(s, io.states);
  }
};

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs);
Result<std::vector<OutVec>> batch(IndicatorState& state, Inputs inputs, Flags optional_outputs);
std::uint64_t min_data(Options options);

OVIRA_BATCH_FORMS_DECLARE(IndicatorState)

}  // namespace ovira::wilders
