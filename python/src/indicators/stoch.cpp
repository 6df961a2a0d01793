// The `stoch` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class StochState, over the core STOCH. The two
// batch functions keep help texts of their own.
#include "binding/indicator.hpp"
#include "indicators/stochastic/stoch.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Descriptor that, unlike most of its siblings, supplies a Docs block with full texts for
// simd_by_assets and simd_by_options; the other Docs fields are left at their defaults.
struct Stoch : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::stoch)
  OVIRA_CORE_BY_OPTION(ovira::stoch)
  static constexpr const char* id = "stoch";
  static constexpr const char* class_name = "StochState";
  // Worked example: with lowest low 90 and highest high 110 over the last k_period bars, a close
  // of 105 places at (105 - 90) / (110 - 90) * 100 = 75, before the k_slow and d_period smoothing.
  static constexpr const char* description =
      "The stochastic oscillator places each close in the range between the lowest low and the highest high of "
      "the last `k_period` bars, from 0 at the low to 100 at the high, and smooths it twice: %K over `k_slow` "
      "bars and %D over `d_period` bars.";
  // Inputs come in high, low, close order, the same order each asset's inner list uses in the
  // simd_by_assets text; %K and %D share one display group.
  static constexpr IndicatorInfo info{
      .name = "stoch",
      .full_name = "Stochastic Oscillator",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"high", "low", "close"},
      .options = {"k_period", "k_slow", "d_period"},
      .outputs = {"stoch_k", "stoch_d"},
      .optional_outputs = {},
      .display_groups = {{.id = "stoch",
                          .label = "STOCH",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"stoch_k", "stoch_d"}}},
  };
  // The example builds 20 rising closes per asset and appends 20 more raised by 20.0, giving 40
  // bars, above the 21 that the text gives for min_data([14.0, 3.0, 3.0]); high and low sit 1.0 on
  // either side of close, and the closing note limits assets to 2, 4, 8 or 16, hence 4.
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate Stochastic Oscillator for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

The Stochastic Oscillator compares a security's closing price to its price range
over a given time period. It consists of two lines: %K and %D.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [high, low, close] arrays
- options: Vector with 3 options [k_period, k_slow_period, d_period]
- optional_outputs: Optional list of booleans for selecting outputs

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of STOCH results for each asset (each asset returns [%K, %D])
  - states: Vector of StochState objects for continuing calculations

Input Structure:
The inputs parameter should be structured as:
```
[
    [high_asset1, low_asset1, close_asset1],  # Asset 1
    [high_asset2, low_asset2, close_asset2],  # Asset 2
    # ... more assets
]
```

Example:
```python
import numpy as np
import ovira as ti

inputs = []
for a in range(4):  # 4 assets of 20 rising bars each
    close = np.linspace(100.0 + a, 119.0 + a, 20)
    # STOCH(14, 3, 3) needs min_data([14.0, 3.0, 3.0]) = 21 bars: the rise goes on for 20 more
    close = np.concatenate([close, close + 20.0])
    inputs.append([close + 1.0, close - 1.0, close])  # [high, low, close]
outputs, states = ti.indicators.stoch.simd_by_assets(inputs, [14.0, 3.0, 3.0], None)
# outputs[0] contains [%K, %D] for asset 1, outputs[1] for asset 2, ...
# states[0] contains the state of asset 1 (for continuation), ...
```

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
      .simd_by_options = R"(Calculate Stochastic Oscillator for a single asset with multiple options using SIMD

Parameters:
- inputs: List of numpy arrays [high, low, close]
- options: List of option arrays, where each array contains [k_period, k_slow_period, d_period]
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of STOCH results for each option set
  - states: Vector of StochState objects for continuing calculations)",
  };
};

}  // namespace

// Returns register_indicator<Stoch>'s result unchanged; because the function is noexcept, any
// exception escaping it terminates the program.
int register_stoch(PyObject* parent) noexcept { return register_indicator<Stoch>(parent); }

}  // namespace ovira::py
