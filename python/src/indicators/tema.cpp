// The `tema` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TemaState, over the core TEMA. Every function
// reads the optional-output flags in the order of info(): flag 0 asks for
// "dema", flag 1 for "ema".
#include "binding/indicator.hpp"
#include "indicators/weighted_averages/tema.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Tema : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::tema)
  OVIRA_CORE_BY_OPTION(ovira::tema)
  static constexpr const char* id = "tema";
  static constexpr const char* class_name = "TemaState";
  static constexpr IndicatorInfo info{
      .name = "tema",
      .full_name = "Triple Exponential Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"tema"},
      .optional_outputs = {"dema", "ema"},
      .display_groups = {{.id = "tema",
                          .label = "EMAs",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"tema", "dema", "ema"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate TEMA (Triple Exponential Moving Average) for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

TEMA is a refined EMA that reduces price lag by applying three exponential
moving averages; it serves to identify trend direction and trading signals.

Parameters:
- inputs: Vector of asset inputs, where each asset contains a single 'real' price array
- options: Vector containing [period] for the TEMA calculation
- optional_outputs: Optional list of booleans for the additional outputs [dema, ema]

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of TEMA results for each asset
  - states: Vector of TemaState objects for continuing calculations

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

prices1 = np.array([10.5, 10.7, 10.6, 10.9, 11.1, 11.0, 11.3, 11.2, 11.5, 11.4,
                    11.6, 11.8, 11.7, 11.9, 12.1, 12.0, 12.2, 12.1, 12.3, 12.2,
                    12.0, 11.9, 12.1, 12.2, 12.0, 11.8, 11.9, 12.1, 12.3, 12.2],
                   dtype=np.float64)
prices2, prices3, prices4 = prices1 + 1.0, prices1 - 0.5, prices1 * 1.1
inputs = [[prices1], [prices2], [prices3], [prices4]]
options = [5.0]  # period 5
outputs, states = ovira.indicators.tema.simd_by_assets(inputs, options, None)
```

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
      .simd_by_options = R"(Calculate TEMA (Triple Exponential Moving Average) for a single asset with multiple options using SIMD

Parameters:
- inputs: List of NumPy arrays [real]
- options: List of option arrays, each containing [period]
- optional_outputs: Optional list of booleans for the additional outputs [dema, ema]

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of TEMA results for each option set
  - states: Vector of TemaState objects for continuing calculations)",
  };
};

}  // namespace

int register_tema(PyObject* parent) noexcept { return register_indicator<Tema>(parent); }

}  // namespace ovira::py
