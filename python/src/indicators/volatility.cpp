// The `volatility` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class VolatilityState, over the core VOLATILITY.
// It keeps the template's texts; only simd_by_assets has a doc body.
#include "binding/indicator.hpp"
#include "indicators/bands/volatility.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Volatility : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::volatility)
  OVIRA_CORE_BY_OPTION(ovira::volatility)
  static constexpr const char* id = "volatility";
  static constexpr const char* class_name = "VolatilityState";
  static constexpr IndicatorInfo info{
      .name = "volatility",
      .full_name = "Volatility Indicator",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"volatility"},
      .optional_outputs = {},
      .display_groups = {{.id = "volatility",
                          .label = "VOLATILITY",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"volatility"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate Annualized Historical Volatility for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

Annualized Historical Volatility

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] arrays
- options: Vector with 1 option [period]
- optional_outputs: Optional list of booleans for selecting outputs

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of VOLATILITY results for each asset
  - states: Vector of VolatilityState objects for continuing calculations

Input Structure:
The inputs parameter should be structured as:
```
[
    [real_asset1],  # Asset 1
    [real_asset2],  # Asset 2
    # ... more assets
]
```

Example:
```python
import numpy as np
import ovira as ov

inputs = [
    [np.random.random(100) + 100.0],  # Asset 1
    [np.random.random(100) + 100.0],  # Asset 2
    [np.random.random(100) + 100.0],  # Asset 3
    [np.random.random(100) + 100.0],  # Asset 4
]
options = [30.0]  # period=30

# Calculate VOLATILITY for all assets using SIMD
outputs, states = ov.indicators.volatility.simd_by_assets(inputs, options, None)

# outputs[0] contains VOLATILITY values for asset 1
# outputs[1] contains VOLATILITY values for asset 2
# outputs[2] contains VOLATILITY values for asset 3
# outputs[3] contains VOLATILITY values for asset 4
# states[0] contains the state for asset 1 (for continuation)
# states[1] contains the state for asset 2 (for continuation)
# states[2] contains the state for asset 3 (for continuation)
# states[3] contains the state for asset 4 (for continuation)
```

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_volatility(PyObject* parent) noexcept { return register_indicator<Volatility>(parent); }

}  // namespace ovira::py
