// The `di` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class DiState, over the core DI. Its
// simd_by_assets help text is its own. DiState and DxState hold the same
// state: the text of either restores the other.
#include "binding/indicator.hpp"
#include "indicators/directional/di.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Di : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::di)
  OVIRA_CORE_BY_OPTION(ovira::di)
  static constexpr const char* id = "di";
  static constexpr const char* class_name = "DiState";
  // Only the first option is read (the count is not tested beyond it).
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "di",
      .full_name = "Directional Indicator",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"plus_di", "minus_di"},
      .optional_outputs = {"atr", "tr"},
      .display_groups = {{.id = "di",
                          .label = "DI",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"plus_di", "minus_di"}},
                         {.id = "atr_tr",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate DI (Directional Indicator) for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

The Directional Indicator (DI) calculates the positive and negative directional
movement indicators, which are components of the ADX system. These indicators
help identify the direction of price movement.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [high, low, close] arrays
- options: Vector containing [period] for the DI calculation
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of DI results for each asset (each asset returns [plus_di, minus_di])
  - states: Vector of DiState objects for continuing calculations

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
import ovira as ov

rng = np.random.default_rng(0)
inputs = []
for _ in range(4):  # 4 assets of 20 bars
    close = 100.0 + np.cumsum(rng.normal(0.0, 1.0, 20))
    inputs.append([close + 1.0, close - 1.0, close])  # [high, low, close]
options = [14.0]  # [period]
outputs, states = ov.indicators.di.simd_by_assets(inputs, options, None)
# outputs[0] is [plus_di, minus_di] of asset 1, 6 values each
```

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_di(PyObject* parent) noexcept { return register_indicator<Di>(parent); }

}  // namespace ovira::py
