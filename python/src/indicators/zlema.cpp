// The `zlema` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class ZlemaState, over the core ZLEMA.
#include "binding/indicator.hpp"
#include "indicators/smoothed_averages/zlema.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Zlema : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::zlema)
  OVIRA_CORE_BY_OPTION(ovira::zlema)
  static constexpr const char* id = "zlema";
  static constexpr const char* class_name = "ZlemaState";
  static constexpr const char* description =
      "An exponential moving average whose input is corrected by its change over about half the period, so that "
      "it follows a trend with little delay.";
  static constexpr IndicatorInfo info{
      .name = "zlema",
      .full_name = "Zero Lag Exponential Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"zlema"},
      .optional_outputs = {},
      .display_groups = {{.id = "zlema", .label = "ZLEMA", .display_type = DisplayType::Overlay, .outputs = {"zlema"}}},
  };
  // The summary line of simd_by_assets is fixed word for word.
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate Zero-Lag Exponential Moving Average for multiple assets using SIMD operations

Processes 2, 4, 8 or 16 assets at once in SIMD lanes, one period for all.
ZLEMA (Zero Lag Exponential Moving Average) feeds an EMA with each value plus
its change over the last (period - 1) / 2 values.

Parameters:
- inputs: one list per asset, each holding its [real] array
- options: [period]
- optional_outputs: accepted and ignored (ZLEMA has no optional outputs)

Returns:
- Tuple of (outputs, states): per asset a list holding its zlema array, and
  one ZlemaState per asset for continuing

Example:
```python
import numpy as np
import ovira

inputs = [[100.0 + np.cumsum(np.random.default_rng(i).normal(0.0, 1.0, 60))] for i in range(4)]
outputs, states = ovira.indicators.zlema.simd_by_assets(inputs, [14.0])
```

Note: only 2, 4, 8 or 16 assets are supported; for other numbers of assets,
use indicator for each asset.)",
  };
};

}  // namespace

int register_zlema(PyObject* parent) noexcept { return register_indicator<Zlema>(parent); }

}  // namespace ovira::py
