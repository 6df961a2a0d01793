// The `ema` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class EmaState, over the core EMA.
#include "binding/indicator.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Ema : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::ema)
  OVIRA_CORE_BY_OPTION(ovira::ema)
  static constexpr const char* id = "ema";
  static constexpr const char* class_name = "EmaState";
  static constexpr IndicatorInfo info{
      .name = "ema",
      .full_name = "Exponential Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"ema"},
      .optional_outputs = {},
      .display_groups = {{.id = "ema", .label = "EMA", .display_type = DisplayType::Overlay, .outputs = {"ema"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate EMA (Exponential Moving Average) for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

The Exponential Moving Average weights recent values more, with factor 2 / (period + 1).

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] array
- options: Vector containing [period] for the calculation
- optional_outputs: Optional list of booleans for additional outputs (none available)

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of results for each asset
  - states: Vector of EmaState objects for continuing calculations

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
options = [21.0]
outputs, states = ovira.indicators.ema.simd_by_assets(inputs, options)
# outputs[i] and states[i] belong to asset i
```

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
      .simd_by_options = R"(Calculate EMA (Exponential Moving Average) for a single asset with multiple options using SIMD

Parameters:
- inputs: List containing the [real] array
- options: List of option lists, each holding [period]
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states): the results per option set and EmaState objects for continuing)",
  };
};

}  // namespace

int register_ema(PyObject* parent) noexcept { return register_indicator<Ema>(parent); }

}  // namespace ovira::py
