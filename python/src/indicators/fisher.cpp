// The `fisher` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class FisherState, over the core FISHER. min_data
// reads the first option and ignores the rest (only an empty list is
// refused).
#include "binding/indicator.hpp"
#include "indicators/fisher_transform/fisher.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Fisher : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::fisher)
  OVIRA_CORE_BY_OPTION(ovira::fisher)
  static constexpr const char* id = "fisher";
  static constexpr const char* class_name = "FisherState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* description =
      "The Fisher transform places each bar's midpoint in the range of the last `period` midpoints, smooths "
      "that position and stretches it with twice the inverse hyperbolic tangent, so that turning points stand "
      "out as sharp peaks.";
  static constexpr IndicatorInfo info{
      .name = "fisher",
      .full_name = "Fisher Transform",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"high", "low"},
      .options = {"period"},
      .outputs = {"fisher", "fisher_signal"},
      .optional_outputs = {},
      .display_groups = {{.id = "fisher",
                          .label = "FISHER",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"fisher", "fisher_signal"}}},
  };
};

}  // namespace

int register_fisher(PyObject* parent) noexcept { return register_indicator<Fisher>(parent); }

}  // namespace ovira::py
