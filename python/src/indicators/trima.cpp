// The `trima` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TrimaState, over the core TRIMA. min_data
// reads the first option and ignores the rest.
#include "binding/indicator.hpp"
#include "indicators/smoothed_averages/trima.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Trima : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::trima)
  OVIRA_CORE_BY_OPTION(ovira::trima)
  static constexpr const char* id = "trima";
  static constexpr const char* class_name = "TrimaState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* description =
      "A double-smoothed average that weights the last `period` values 1, 2, 3, ..., 3, 2, 1, the middle of the "
      "window most.";
  static constexpr IndicatorInfo info{
      .name = "trima",
      .full_name = "Triangular Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"trima"},
      .optional_outputs = {},
      .display_groups = {{.id = "trima", .label = "TRIMA", .display_type = DisplayType::Overlay, .outputs = {"trima"}}},
  };
  // The summary line of simd_by_assets is fixed word for word.
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate Triangular Moving Average for multiple assets using SIMD operations

Processes 2, 4, 8 or 16 assets at once in SIMD lanes, one period for all.
TRIMA is a double-smoothed average that weights the middle of the window most.

Parameters:
- inputs: one list per asset, each holding its [real] array
- options: [period]
- optional_outputs: accepted and ignored (TRIMA has no optional outputs)

Returns:
- Tuple of (outputs, states): per asset a list holding its trima array, and
  one TrimaState per asset for continuing

Example:
```python
import numpy as np
import ovira

inputs = [[100.0 + np.cumsum(np.random.default_rng(i).normal(0.0, 1.0, 30))] for i in range(4)]
outputs, states = ovira.indicators.trima.simd_by_assets(inputs, [5.0])
```

Note: only 2, 4, 8 or 16 assets are supported; for other numbers of assets,
use indicator for each asset.)",
  };
};

}  // namespace

int register_trima(PyObject* parent) noexcept { return register_indicator<Trima>(parent); }

}  // namespace ovira::py
