// The `trendmode` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TrendmodeState, over the core trend mode.
// min_data reads the first option and ignores the rest (only an empty list is
// refused); the two batch functions keep help texts of their own.
#include "binding/indicator.hpp"
#include "indicators/trend_mode/trendmode.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Trendmode : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::trendmode)
  OVIRA_CORE_BY_OPTION(ovira::trendmode)
  static constexpr const char* id = "trendmode";
  static constexpr const char* class_name = "TrendmodeState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "trendmode",
      .full_name = "Ehlers TrendMode",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"alpha"},
      .outputs = {"trendmode"},
      .optional_outputs = {"cycle", "peak"},
      .display_groups = {{.id = "trendmode",
                          .label = "Ehlers TrendMode",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"trendmode"}},
                         {.id = "trendmode_cycle",
                          .label = "TrendMode CyberCycle",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"cycle"}},
                         {.id = "trendmode_peak",
                          .label = "TrendMode Peak",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"peak"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate Trendmode for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] arrays
- options: Vector containing [alpha] for the filter coefficient
- optional_outputs: Optional list of booleans for additional outputs (cycle, peak)

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of Trendmode results for each asset
  - states: Vector of TrendmodeState objects for continuing calculations

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
      .simd_by_options = R"(Calculate Trendmode for a single asset with multiple options using SIMD

Parameters:
- inputs: List of numpy arrays [real]
- options: List of option arrays, where each array contains [alpha]
- optional_outputs: Optional list of booleans for additional outputs

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of Trendmode results for each option set
  - states: Vector of TrendmodeState objects for continuing calculations)",
  };
};

}  // namespace

int register_trendmode(PyObject* parent) noexcept { return register_indicator<Trendmode>(parent); }

}  // namespace ovira::py
