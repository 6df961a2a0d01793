// The `qstick` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class QstickState, over the core QSTICK.
#include "binding/indicator.hpp"
#include "indicators/simple_momentum/qstick.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Descriptor for register_indicator that overrides the default description, doc name and example,
// and turns on the by-options docs.
struct Qstick : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::qstick)
  OVIRA_CORE_BY_OPTION(ovira::qstick)
  static constexpr const char* id = "qstick";
  static constexpr const char* class_name = "QstickState";
  // Worked example of the stated formula: with period 3 and close - open of 1, -2 and 4 over the
  // last three bars, qstick is (1 - 2 + 4) / 3 = 1.
  static constexpr const char* description =
      "Qstick quantifies buying and selling pressure from the relation between the opening and closing prices over "
      "the period: the simple moving average of close - open.";
  static constexpr const char* doc_name = "QSTICK (Qstick)";
  // The one-element option list is the period, 14; the docs run it on 20 bars.
  static constexpr const char* doc_example = "[14.0]";
  static constexpr std::size_t doc_example_bars = 20;
  static constexpr bool doc_by_options = true;
  // Inputs list open before close, the two prices whose difference the description averages.
  static constexpr IndicatorInfo info{
      .name = "qstick",
      .full_name = "QStick",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"open", "close"},
      .options = {"period"},
      .outputs = {"qstick"},
      .optional_outputs = {},
      .display_groups = {
          {.id = "qstick", .label = "QSTICK", .display_type = DisplayType::Indicator, .outputs = {"qstick"}}},
  };
};

}  // namespace

int register_qstick(PyObject* parent) noexcept { return register_indicator<Qstick>(parent); }

}  // namespace ovira::py
