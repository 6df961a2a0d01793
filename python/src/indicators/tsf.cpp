// The `tsf` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TsfState, over the core TSF. The two batch
// functions keep their help texts.
#include "binding/indicator.hpp"
#include "indicators/regression/tsf.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Tsf : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::tsf)
  OVIRA_CORE_BY_OPTION(ovira::tsf)
  static constexpr const char* id = "tsf";
  static constexpr const char* class_name = "TsfState";
  static constexpr const char* description =
      "The least-squares line through the last `period` values, taken one value beyond the newest.";
  static constexpr IndicatorInfo info{
      .name = "tsf",
      .full_name = "Time Series Forecast",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"tsf"},
      .optional_outputs = {"linreg", "linregslope", "linregintercept"},
      .display_groups = {{.id = "tsf_linreg_linregintercept",
                          .label = "Regression",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"tsf", "linreg", "linregintercept"}},
                         {.id = "linregslope",
                          .label = "LinReg Slope",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"linregslope"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate Time Series Forecast (TSF) for multiple assets using SIMD operations

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] arrays
- options: Vector with 1 option [period]
- optional_outputs: Optional list of booleans for selecting outputs ([linreg, linregslope, linregintercept])

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of TSF results for each asset
  - states: Vector of TsfState objects for continuing calculations

Input Structure:
- Each asset is a list holding one float64 array, its real series
- All assets share the one period

Example:
    import numpy as np
    import ovira
    assets = [[np.random.rand(20)] for _ in range(4)]
    outputs, states = ovira.indicators.tsf.simd_by_assets(assets, [5.0])

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
      .simd_by_options = R"(Calculate Time Series Forecast (TSF) for a single asset with multiple options using SIMD

Parameters:
- inputs: Vector holding one array, the real series
- options: Vector of option sets, each holding 1 option [period]
- optional_outputs: Optional list of booleans for selecting outputs ([linreg, linregslope, linregintercept])

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of TSF results for each option set
  - states: Vector of TsfState objects for continuing calculations)",
  };
};

}  // namespace

int register_tsf(PyObject* parent) noexcept { return register_indicator<Tsf>(parent); }

}  // namespace ovira::py
