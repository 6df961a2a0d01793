// The `dema` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class DemaState, over the core DEMA. DEMA keeps
// texts of its own: indicator tests the option count before the input count,
// its input-count and calculation messages carry the error kind's sentence,
// and DemaState has a class doc and get_info. The batch functions keep the
// template's texts.
#include "binding/indicator.hpp"
#include "indicators/weighted_averages/dema.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Dema : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::dema)
  OVIRA_CORE_BY_OPTION(ovira::dema)
  static constexpr const char* id = "dema";
  static constexpr const char* class_name = "DemaState";
  static constexpr Texts texts{
      .input_count = "DEMA requires {} input arrays, got {}",
      .options_before_inputs = true,
      .indicator_error = {Exc::Value, "Calculation error: {}", KindForm::Text},
      .batch_error = {Exc::Runtime, "Calculation error: {}", KindForm::Text},
      .deserialize_error = "Deserialization error: {}",
  };
  static constexpr const char* state_doc = "DEMA State wrapper for Python";
  static constexpr const char* state_info = "DEMA State - internal state for Double Exponential Moving Average";

  static constexpr IndicatorInfo info{
      .name = "dema",
      .full_name = "Double Exponential Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"dema"},
      .optional_outputs = {"ema"},
      .display_groups = {{.id = "dema_ema", .label = "EMA", .display_type = DisplayType::Overlay, .outputs = {"dema", "ema"}}},
  };
  static constexpr Docs docs{
      .indicator = R"(Calculate DEMA (Double Exponential Moving Average)

DEMA is a faster-responding moving average that reduces the lag of traditional moving averages.

Parameters:
- inputs: List of NumPy arrays [real]
- options: List containing [period]
- optional_outputs: Optional list of booleans for additional outputs [ema]

Returns:
- Tuple of (outputs, state) where outputs is [dema_line] + optional outputs)",
      .info = "Get DEMA indicator information",
      .min_data = "Get minimum data length required for DEMA calculation",
      .simd_by_assets = R"(Calculate DEMA (Double Exponential Moving Average) for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

DEMA is a faster-responding moving average that reduces the lag of traditional
moving averages by applying the EMA calculation twice.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [close] arrays
- options: Vector containing [period] for the DEMA calculation
- optional_outputs: Optional list of booleans for additional outputs [ema]

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of DEMA results for each asset (each asset returns [dema] + optional outputs)
  - states: Vector of DemaState objects for continuing calculations

Input Structure:
The inputs parameter should be structured as:
```
[
    [close_asset1],  # Asset 1
    [close_asset2],  # Asset 2
    # ... more assets
]
```

Example:
```python
import numpy as np
import ovira

close1 = np.array([10.5, 10.8, 11.2, 11.0, 11.4, 11.9, 11.7, 12.1, 12.4, 12.2,
                   12.6, 12.9, 12.7, 13.1, 13.4, 13.2, 13.6, 13.9, 13.7, 14.1,
                   14.4, 14.2, 14.6, 14.9, 14.7, 15.1, 15.4, 15.2, 15.6, 15.9],
                  dtype=np.float64)
# close2, close3 and close4: three more assets of the same form
inputs = [[close1], [close2], [close3], [close4]]
outputs, states = ovira.indicators.dema.simd_by_assets(inputs, [21.0], None)
```

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
      .batch_indicator = R"(Continue calculation with new data

Args:
    inputs: Array of input arrays [real]

Returns:
    List of output arrays [dema] + optional outputs [ema])",
      .getstate = "Implement Python's pickle protocol - returns state as Python dict/primitives",
      .setstate = "Implement Python's pickle protocol - restores state from Python dict/primitives",
      .get_info = "Get indicator info",
  };
};

}  // namespace

int register_dema(PyObject* parent) noexcept { return register_indicator<Dema>(parent); }

}  // namespace ovira::py
