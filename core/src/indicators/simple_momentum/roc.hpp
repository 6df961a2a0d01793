#pragma once
// ROC, rate of change: (x[t] - x[t-p]) / x[t-p] as a plain ratio (no factor
// 100), the divisor guarded as in divisor.hpp.
//
// Input real; option period; output `roc`, optional output `mom` (the
// undivided difference); n - p values each, the first for bar p. The state
// is the window of the last p inputs. The batch forms run on the road train:
// the lanes read the lagged value from their input views and carry no state.
#include <array>
#include <cstddef>

#include "indicators/drivers/batch_forms.hpp"
#include "indicators/simple_momentum/divisor.hpp"
#include "indicators/simple_momentum/lag.hpp"

namespace ovira::roc {

using IndicatorState = lag::Window;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

struct Desc : lag::Desc<Desc> {
  static constexpr std::size_t kInputs = roc::kInputs, kOutputs = roc::kOutputs,
                               kOptionalOutputs = roc::kOptionalOutputs;

  // One subtraction, the guard, one division; no fused operation.
  template <class V>
  static std::array<V, 2> outputs(const lag::Lagged<V>& x) {
    const V diff = x.now - x.then;
    return {diff / simple_momentum::floored(x.then), diff};
  }
};

// Whole input: [roc, mom (flag 0)] and the window. A period below 1 (or not
// finite): InvalidOptions; n <= p: NotEnoughData. Continuation: one value of
// each output per new bar. min_data: p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::roc
