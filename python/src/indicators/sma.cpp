// The `sma` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class SmaState, over the core SMA.
#include "binding/indicator.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Sma : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::sma)
  OVIRA_CORE_BY_OPTION(ovira::sma)
  static constexpr const char* id = "sma";
  static constexpr const char* class_name = "SmaState";
  static constexpr IndicatorInfo info{
      .name = "sma",
      .full_name = "Simple Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"sma"},
      .optional_outputs = {},
      .display_groups = {{.id = "sma", .label = "SMA", .display_type = DisplayType::Overlay, .outputs = {"sma"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate SMA (Simple Moving Average) for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

The Simple Moving Average is the arithmetic mean of the last `period` values.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] array
- options: Vector containing [period] for the SMA calculation
- optional_outputs: Optional list of booleans for additional outputs (none available for SMA)

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of SMA results for each asset
  - states: Vector of SmaState objects for continuing calculations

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

prices = [np.random.default_rng(i).normal(100.0, 1.0, 15) for i in range(4)]
inputs = [[p] for p in prices]
options = [5.0]
outputs, states = ovira.indicators.sma.simd_by_assets(inputs, options, None)
```

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
      .simd_by_options = R"(Calculate SMA (Simple Moving Average) for a single asset with multiple options using SIMD

Parameters:
- inputs: List containing the [real] array
- options: List of option lists, each holding [period]
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states): the outputs per option set and SmaState objects for continuing)",
  };
};

}  // namespace

int register_sma(PyObject* parent) noexcept { return register_indicator<Sma>(parent); }

}  // namespace ovira::py
