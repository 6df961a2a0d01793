#pragma once
// ROCR, rate of change ratio: x[t] / x[t-p], the divisor guarded as in
// divisor.hpp.
//
// Input real; option period; output `rocr` (n - p values, the first for bar
// p). The state is the window of the last p inputs. The batch forms run on
// the road train like ROC's. A run needs p + 1 bars, as ROC and MOM do, so
// that min_data bars always give a value.
#include <array>
#include <cstddef>

#include "indicators/drivers/batch_forms.hpp"
#include "indicators/simple_momentum/divisor.hpp"
#include "indicators/simple_momentum/lag.hpp"

namespace ovira::rocr {

using IndicatorState = lag::Window;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

struct Desc : lag::Desc<Desc> {
  static constexpr std::size_t kInputs = rocr::kInputs, kOutputs = rocr::kOutputs,
                               kOptionalOutputs = rocr::kOptionalOutputs;

  template <class V>
  static std::array<V, 1> outputs(const lag::Lagged<V>& x) {
    return {x.now / simple_momentum::floored(x.then)};
  }
};

// Whole input: [rocr] and the window. A period below 1 (or not finite):
// InvalidOptions; n <= p: NotEnoughData. Continuation: one value per new bar.
// min_data: p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::rocr
