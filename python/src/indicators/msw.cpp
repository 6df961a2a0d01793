// The `msw` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MswState, over the core MSW. Its
// simd_by_assets help text is its own.
#include "binding/indicator.hpp"
#include "indicators/sine_wave/msw.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Msw : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::msw)
  OVIRA_CORE_BY_OPTION(ovira::msw)
  static constexpr const char* id = "msw";
  static constexpr const char* class_name = "MswState";
  static constexpr IndicatorInfo info{
      .name = "msw",
      .full_name = "Mesa Sine Wave",
      .indicator_type = IndicatorType::Cycle,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"msw_sine", "msw_lead"},
      .optional_outputs = {},
      .display_groups = {{.id = "msw",
                          .label = "MSW",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"msw_sine", "msw_lead"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate MSW (Mesa Sine Wave) for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

Parameters:
- inputs: Vector of asset inputs for MSW calculation
- options: Vector of options for MSW calculation
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of MSW results for each asset
  - states: Vector of MswState objects for continuing calculations

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_msw(PyObject* parent) noexcept { return register_indicator<Msw>(parent); }

}  // namespace ovira::py
