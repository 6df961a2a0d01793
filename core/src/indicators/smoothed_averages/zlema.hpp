#pragma once
// ZLEMA: the zero-lag exponential moving average. An EMA with the factor
// a = 2 / (p + 1) whose input is corrected for lag: each bar enters as its
// change over the last `lag` bars plus itself, lag = max(floor((p - 1)/2), 1).
//
// Per bar, with x the new input and x_old the input `lag` bars earlier, each
// rounded on its own, then the EMA step (the product rounded, then one fused
// multiply-add):
//   e     = (x - x_old) + x            (not 2x - x_old, which rounds otherwise)
//   zlema = fma(zlema, 1 - a, e * a)
// The value is seeded with bar lag - 1; output 0 belongs to bar lag. The
// state keeps the last `lag` inputs, from which the continuation reads x_old.
//
// Every series needs lag + 1 bars, so that it yields at least one value
// (periods 1 and 2 included). A period below 1 converts to 0, whose lag
// (p - 1)/2 wraps to 2^63 - 1: no series meets that requirement, so the batch
// forms refuse such a period with NotEnoughData (the whole-input function
// tests the period first and gives InvalidOptions).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::zlema {

struct State {
  double zlema = 0.0;       // the value after the last input (the seed before the first)
  double per = 0.0;         // weight of the previous value, 1 - multiplier
  double multiplier = 0.0;  // weight of the corrected input, 2 / (p + 1)
  json::Unit state;

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("zlema", &State::zlema), json::field("per", &State::per),
                           json::field("multiplier", &State::multiplier), json::field("state", &State::state));
  }
};

// The public streaming state: the recurrence, the last `lag` inputs (oldest
// first) and the lag.
struct IndicatorState {
  State state;
  std::vector<double> real;
  std::uint64_t lag = 0;

  // The state after a run over x (at least lag values) that ended with `core`.
  static IndicatorState make(Series x, const State& core, std::uint64_t lag);

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("real", &IndicatorState::real),
                           json::field("lag", &IndicatorState::lag));
  }
  // The continuation pairs each new bar with the one `lag` bars before it in
  // the kept inputs: they must be exactly `lag` (a lag of 0 with no kept
  // input continues as a plain EMA of each input).
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// max(floor((p - 1)/2), 1), the subtraction wrapping for p = 0.
inline constexpr std::uint64_t lag_of(std::uint64_t p) noexcept {
  const std::uint64_t r = (p - 1) / 2;
  return r < 1 ? 1 : r;
}

// The lane form: the EMA's lane form over the ZLEMA fields, stepped with the
// lag-corrected input.
template <std::size_t L>
struct SimdState {
  ema::SimdState<L> ema_state;

  lanes_t<L> update(const lanes_t<L>& x, const lanes_t<L>& x_old) {
    const lanes_t<L> d = x - x_old;
    return ema_state.update(d + x);
  }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {{gather_field<L>(refs, &State::zlema), gather_field<L>(refs, &State::per),
           gather_field<L>(refs, &State::multiplier)}};
}
// Only the value changes.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.ema_state.ema, refs, &State::zlema);
}

// options [period], converted to the period and its lag.
struct Params {
  std::uint64_t period = 0;
  std::uint64_t lag = 1;

  static Params from(Options o) {
    const std::uint64_t p = to_count(drivers::option(o, 0));
    return {p, lag_of(p)};
  }
  static bool ok(Options o) { return drivers::PeriodParams::ok(o); }
};

// The descriptor the generic drivers run (see drivers/window_desc.hpp): a
// window of `lag` bars, each new bar paired with the one leaving it.
struct Desc : drivers::WindowDesc<Desc, Params> {
  using State = zlema::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: at 8 the lane state and the two input columns
  // spill out of the registers (measured slower).
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = zlema::kInputs, kOutputs = zlema::kOutputs,
                               kOptionalOutputs = zlema::kOptionalOutputs;

  static std::uint64_t window(const Params& q) { return q.lag; }
  // The value seeded with bar lag - 1 and the weights of the period.
  static State warm_up(Inputs in, const Params& q) {
    const ema::State w = ema::State::weights(q.period);
    return {in[0][static_cast<std::size_t>(q.lag) - 1], w.inv_multiplier, w.multiplier, {}};
  }
  template <class V>
  static std::array<V, 1> outputs(const V& value) { return {value}; }
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::zlema
