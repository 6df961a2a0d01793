// The `linreg` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class LinregState, over the core LINREG. min_data
// reads the first option and ignores the rest (only an empty list is
// refused); simd_by_assets keeps its help text.
#include "binding/indicator.hpp"
#include "indicators/regression/linreg.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Linreg : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::linreg)
  OVIRA_CORE_BY_OPTION(ovira::linreg)
  static constexpr const char* id = "linreg";
  static constexpr const char* class_name = "LinregState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* description =
      "The least-squares line through the last `period` values, taken at the newest value.";
  static constexpr IndicatorInfo info{
      .name = "linreg",
      .full_name = "Linear Regression",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"linreg"},
      .optional_outputs = {"linregslope", "linregintercept"},
      .display_groups = {{.id = "linreg_linregintercept",
                          .label = "Regression",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"linreg", "linregintercept"}},
                         {.id = "linregslope",
                          .label = "Linear Regression Slope",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"linregslope"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate LINREG (Linear Regression) for multiple assets using SIMD operations

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] arrays
- options: Vector with 1 option [period]
- optional_outputs: Optional list of booleans for selecting outputs ([linregslope, linregintercept])

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of LINREG results for each asset
  - states: Vector of LinregState objects for continuing calculations

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_linreg(PyObject* parent) noexcept { return register_indicator<Linreg>(parent); }

}  // namespace ovira::py
