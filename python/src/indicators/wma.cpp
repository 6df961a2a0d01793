// The `wma` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class WmaState, over the core WMA.
#include "binding/indicator.hpp"
#include "indicators/weighted_averages/wma.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Wma : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::wma)
  OVIRA_CORE_BY_OPTION(ovira::wma)
  static constexpr const char* id = "wma";
  static constexpr const char* class_name = "WmaState";
  static constexpr IndicatorInfo info{
      .name = "wma",
      .full_name = "Weighted Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"wma"},
      .optional_outputs = {"sma"},
      .display_groups = {{.id = "wma",
                          .label = "Moving Averages",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"wma", "sma"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate WMA (Weighted Moving Average) for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] arrays
- options: Vector with 1 option [period]
- optional_outputs: Optional list of booleans for selecting outputs ([sma])

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of WMA results for each asset
  - states: Vector of WmaState objects for continuing calculations

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_wma(PyObject* parent) noexcept { return register_indicator<Wma>(parent); }

}  // namespace ovira::py
