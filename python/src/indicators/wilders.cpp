// The `wilders` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class WildersState, over the core WILDERS.
#include "binding/indicator.hpp"
#include "indicators/moving_averages/wilders.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Wilders : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::wilders)
  OVIRA_CORE_BY_OPTION(ovira::wilders)
  static constexpr const char* id = "wilders";
  static constexpr const char* class_name = "WildersState";
  static constexpr IndicatorInfo info{
      .name = "wilders",
      .full_name = "Wilder's Smoothing",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"wilders"},
      .optional_outputs = {},
      .display_groups = {{.id = "wilders", .label = "WILDERS", .display_type = DisplayType::Overlay, .outputs = {"wilders"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate Wilders Moving Average for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

Wilder's smoothing is an exponential average with factor 1 / period.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] array
- options: Vector containing [period] for the calculation
- optional_outputs: Optional list of booleans for additional outputs (none available)

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of results for each asset
  - states: Vector of WildersState objects for continuing calculations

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
import ovira

close = np.linspace(100.0, 129.0, 30)
inputs = [[close], [close + 1.0], [close + 2.0], [close + 3.0]]
options = [14.0]
outputs, states = ovira.indicators.wilders.simd_by_assets(inputs, options)
# outputs[i] and states[i] belong to asset i
```

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
      .simd_by_options = R"(Calculate Wilders Moving Average for a single asset with multiple options using SIMD

Parameters:
- inputs: List containing the [real] array
- options: List of option lists, each holding [period]
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states): the results per option set and WildersState objects for continuing)",
  };
  static constexpr MinData min_data_form = MinData::AtLeast;
};

}  // namespace

int register_wilders(PyObject* parent) noexcept { return register_indicator<Wilders>(parent); }

}  // namespace ovira::py
