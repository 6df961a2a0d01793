// The `dx` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class DxState, over the core DX. Its
// simd_by_assets help text is its own. DxState holds the DI state: the text
// of either restores the other.
#include "binding/indicator.hpp"
#include "indicators/directional/dx.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Dx : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::dx)
  OVIRA_CORE_BY_OPTION(ovira::dx)
  static constexpr const char* id = "dx";
  static constexpr const char* class_name = "DxState";
  // Only the first option is read (the count is not tested beyond it).
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "dx",
      .full_name = "Directional Movement Index",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"dx"},
      .optional_outputs = {"atr", "tr"},
      .display_groups = {{.id = "dx", .label = "DX", .display_type = DisplayType::Indicator, .outputs = {"dx"}},
                         {.id = "atr_tr",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate DX (Directional Index) for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

The Directional Index (DX) measures the difference between the positive and
negative directional indicators, providing a single value that indicates the
strength of the directional movement regardless of direction.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [high, low, close] arrays
- options: Vector containing [period] for the DX calculation
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of DX results for each asset (each asset returns one DX line)
  - states: Vector of DxState objects for continuing calculations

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
outputs, states = ov.indicators.dx.simd_by_assets(inputs, options, None)
# outputs[0] is [dx] of asset 1, 6 values
```

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_dx(PyObject* parent) noexcept { return register_indicator<Dx>(parent); }

}  // namespace ovira::py
