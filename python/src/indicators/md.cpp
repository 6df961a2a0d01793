// The `md` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MdState, over the core MD. min_data reads the
// period from the first option and ignores any further ones; only
// simd_by_assets has a doc body.
#include "binding/indicator.hpp"
#include "indicators/dispersion/md.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Md : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::md)
  OVIRA_CORE_BY_OPTION(ovira::md)
  static constexpr const char* id = "md";
  static constexpr const char* class_name = "MdState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "md",
      .full_name = "Mean Deviation",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"md"},
      .optional_outputs = {"sma"},
      .display_groups = {{.id = "md", .label = "MD", .display_type = DisplayType::Indicator, .outputs = {"md"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate MD (Mean Deviation) for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] arrays
- options: Vector with 1 option [period]
- optional_outputs: Optional list of booleans for selecting outputs ([sma])

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of MD results for each asset
  - states: Vector of MdState objects for continuing calculations

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_md(PyObject* parent) noexcept { return register_indicator<Md>(parent); }

}  // namespace ovira::py
