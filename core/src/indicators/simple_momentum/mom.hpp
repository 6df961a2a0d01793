#pragma once
// MOM, momentum: the change of a value over p bars, x[t] - x[t-p].
//
// Input real; option period; output `mom` (n - p values, the first for bar
// p). The state is the window of the last p inputs. Both batch forms are
// loops of the whole-input run: each asset or option set is checked and
// computed exactly as a call of its own, the first failing one deciding the
// error.
#include <array>
#include <cstddef>

#include "indicators/drivers/batch_forms.hpp"
#include "indicators/simple_momentum/lag.hpp"

namespace ovira::mom {

using IndicatorState = lag::Window;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

struct Desc : lag::Desc<Desc> {
  static constexpr std::size_t kInputs = mom::kInputs, kOutputs = mom::kOutputs,
                               kOptionalOutputs = mom::kOptionalOutputs;
  static constexpr bool kLoopChecksPerRun = true;

  template <class V>
  static std::array<V, 1> outputs(const lag::Lagged<V>& x) {
    return {x.now - x.then};
  }
};

// Whole input: [mom] and the window. A period below 1 (or not finite):
// InvalidOptions; n <= p: NotEnoughData. Continuation: one value per new bar.
// min_data: p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::mom
