// The `dm` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class DmState, over the core DM. Its
// simd_by_assets help text is its own.
#include "binding/indicator.hpp"
#include "indicators/directional/dm.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Dm : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::dm)
  OVIRA_CORE_BY_OPTION(ovira::dm)
  static constexpr const char* id = "dm";
  static constexpr const char* class_name = "DmState";
  // Only the first option is read (the count is not tested beyond it).
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "dm",
      .full_name = "Directional Movement",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low"},
      .options = {"period"},
      .outputs = {"plus_dm", "minus_dm"},
      .optional_outputs = {},
      .display_groups = {{.id = "dm",
                          .label = "DM",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"plus_dm", "minus_dm"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate DM for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

Parameters:
- inputs: Vector of asset inputs for DM calculation
- options: Vector of options for DM calculation
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of DM results for each asset
  - states: Vector of DmState objects for continuing calculations

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_dm(PyObject* parent) noexcept { return register_indicator<Dm>(parent); }

}  // namespace ovira::py
