// The `min` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MinState, over the core MIN (the smallest of the
// last `period` inputs). min_data is the period itself, read from the first
// option; further options are ignored.
#include "binding/indicator.hpp"
#include "indicators/extremes/min.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Min : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::min)
  OVIRA_CORE_BY_OPTION(ovira::min)
  static constexpr const char* id = "min";
  static constexpr const char* class_name = "MinState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "min",
      .full_name = "minimum",
      .indicator_type = IndicatorType::Price,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"min"},
      .optional_outputs = {},
      .display_groups = {{.id = "min", .label = "MIN", .display_type = DisplayType::Overlay, .outputs = {"min"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate MIN for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

Parameters:
- inputs: Vector of asset inputs for the MIN calculation
- options: Vector of options for the MIN calculation
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of MIN results for each asset
  - states: Vector of MinState objects for continuing calculations

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_min(PyObject* parent) noexcept { return register_indicator<Min>(parent); }

}  // namespace ovira::py
