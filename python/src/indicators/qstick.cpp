// The `qstick` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class QstickState, over the core QSTICK.
#include "binding/indicator.hpp"
#include "indicators/simple_momentum/qstick.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Qstick : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::qstick)
  OVIRA_CORE_BY_OPTION(ovira::qstick)
  static constexpr const char* id = "qstick";
  static constexpr const char* class_name = "QstickState";
  static constexpr const char* description = "The simple moving average of the bar body close - open over the period.";
  static constexpr IndicatorInfo info{
      .name = "qstick",
      .full_name = "QStick",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"open", "close"},
      .options = {"period"},
      .outputs = {"qstick"},
      .optional_outputs = {},
      .display_groups = {{.id = "qstick", .label = "QSTICK", .display_type = DisplayType::Indicator, .outputs = {"qstick"}}},
  };
};

}  // namespace

int register_qstick(PyObject* parent) noexcept { return register_indicator<Qstick>(parent); }

}  // namespace ovira::py
