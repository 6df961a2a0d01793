// The `elderray` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class ElderRayState, over the core ELDERRAY. Its
// state is the EMA state of the close, pickled as that state's text.
#include "binding/indicator.hpp"
#include "indicators/ultimate_elder/elderray.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct ElderRay : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::elderray)
  OVIRA_CORE_BY_OPTION(ovira::elderray)
  static constexpr const char* id = "elderray";
  static constexpr const char* class_name = "ElderRayState";
  static constexpr const char* description =
      "The Elder ray measures how far each bar's high (bull power) and low (bear power) stand from an "
      "exponential moving average of the close.";
  static constexpr const char* doc_example = "[13.0]";
  // min_data reads the period (the first value) and ignores the rest.
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "elderray",
      .full_name = "Elder-ray",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"bull", "bear"},
      .optional_outputs = {"ema"},
      .display_groups = {{.id = "elderray", .label = "Elder-ray", .display_type = DisplayType::Indicator,
                          .outputs = {"bull", "bear"}},
                         {.id = "ema", .label = "EMA", .display_type = DisplayType::Overlay, .outputs = {"ema"}}},
  };
};

}  // namespace

int register_elderray(PyObject* parent) noexcept { return register_indicator<ElderRay>(parent); }

}  // namespace ovira::py
