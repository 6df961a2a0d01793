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
  static constexpr const char* doc_name = "Trendmode";
  static constexpr bool doc_by_options = true;
  static constexpr DocLines doc_lines{
      .abbr = "Trendmode",
      .options = "Vector containing [alpha] for the filter coefficient",
      .optional_outputs = "Optional list of booleans for additional outputs (cycle, peak)",
  };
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
};

}  // namespace

int register_trendmode(PyObject* parent) noexcept { return register_indicator<Trendmode>(parent); }

}  // namespace ovira::py
