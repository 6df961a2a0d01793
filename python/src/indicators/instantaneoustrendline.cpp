// The `instantaneoustrendline` submodule: indicator, info, min_data(_options),
// simd_by_assets and the class InstantaneoustrendlineState, over the core
// INSTANTANEOUSTRENDLINE (no options, no simd_by_options). Every function and
// method carries its text signature only.
#include "binding/indicator.hpp"
#include "indicators/cyber_cycle/instantaneoustrendline.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Compile-time settings for this indicator; anything not set here comes from IndicatorDefaults,
// and the core is wired in through OVIRA_CORE_ENTRIES only.
struct Instantaneoustrendline : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::instantaneoustrendline)
  static constexpr const char* id = "instantaneoustrendline";
  // The Python state class name; id and info.name stay lower-case.
  static constexpr const char* class_name = "InstantaneoustrendlineState";
  // min_data(_options): 23 whatever the list holds.
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr Docs docs{.simd_by_assets = ""};
  // Only trendline is required; trigger, dc_period and alpha are optional. trigger still shares
  // the overlay group with trendline, while dc_period and alpha each get their own indicator
  // panel, so every output name lands in exactly one display group.
  static constexpr IndicatorInfo info{
      .name = "instantaneoustrendline",
      .full_name = "Ehlers Instantaneous Trendline",
      .indicator_type = IndicatorType::Cycle,
      .inputs = {"real"},
      .options = {},
      .outputs = {"trendline"},
      .optional_outputs = {"trigger", "dc_period", "alpha"},
      .display_groups = {{.id = "instantaneoustrendline",
                          .label = "Ehlers Instantaneous Trendline",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"trendline", "trigger"}},
                         {.id = "instantaneoustrendline_dc_period",
                          .label = "IT Dominant Cycle Period",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"dc_period"}},
                         {.id = "instantaneoustrendline_alpha",
                          .label = "IT Adaptive Alpha",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"alpha"}}},
  };
};

}  // namespace

// Passes the parent module to register_indicator for the struct above and returns its int result
// unchanged; because this is noexcept, any exception that escaped the call would end the program.
int register_instantaneoustrendline(PyObject* parent) noexcept {
  return register_indicator<Instantaneoustrendline>(parent);
}

}  // namespace ovira::py
