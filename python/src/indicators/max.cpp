// The `max` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MaxState, over the core MAX (the largest of the
// last `period` inputs). min_data is the period itself, read from the first
// option; further options are ignored.
#include "binding/indicator.hpp"
#include "indicators/extremes/max.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Max : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::max)
  OVIRA_CORE_BY_OPTION(ovira::max)
  static constexpr const char* id = "max";
  static constexpr const char* class_name = "MaxState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "max",
      .full_name = "maximum",
      .indicator_type = IndicatorType::Price,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"max"},
      .optional_outputs = {},
      .display_groups = {{.id = "max", .label = "MAX", .display_type = DisplayType::Overlay, .outputs = {"max"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate MAX for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

Parameters:
- inputs: Vector of asset inputs for the MAX calculation
- options: Vector of options for the MAX calculation
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of MAX results for each asset
  - states: Vector of MaxState objects for continuing calculations

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_max(PyObject* parent) noexcept { return register_indicator<Max>(parent); }

}  // namespace ovira::py
