// The `adaptivemsw` submodule: indicator, info, min_data, simd_by_assets and
// the class AdaptivemswState, over the core ADAPTIVEMSW (optional output
// dc_period). No options and no simd_by_options; every doc text is its text
// signature alone.
#include "binding/indicator.hpp"
#include "indicators/sine_wave/adaptivemsw.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Adaptivemsw : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::adaptivemsw)
  static constexpr const char* id = "adaptivemsw";
  static constexpr const char* class_name = "AdaptivemswState";
  static constexpr IndicatorInfo info{
      .name = "adaptivemsw",
      .full_name = "Adaptive MESA Sine Wave",
      .indicator_type = IndicatorType::Cycle,
      .inputs = {"real"},
      .options = {},
      .outputs = {"sine", "lead_sine"},
      .optional_outputs = {"dc_period"},
      .display_groups = {{.id = "adaptivemsw",
                          .label = "Adaptive MESA Sine Wave",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"sine", "lead_sine"}},
                         {.id = "adaptivemsw_dc_period",
                          .label = "Adaptive MSW Dominant Cycle Period",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"dc_period"}}},
  };
  static constexpr Docs docs{.simd_by_assets = ""};
};

}  // namespace

int register_adaptivemsw(PyObject* parent) noexcept { return register_indicator<Adaptivemsw>(parent); }

}  // namespace ovira::py
