// The `tr` submodule: indicator, info, min_data, simd_by_assets and the class
// TrState, over the core true range. TR has no options, no optional outputs
// and no simd_by_options.
#include "binding/indicator.hpp"
#include "indicators/true_range/tr.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Tr : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::tr)
  static constexpr const char* id = "tr";
  static constexpr const char* class_name = "TrState";
  static constexpr const char* description =
      "The True Range measures volatility: the greatest of the current high minus the current low and the "
      "absolute differences of the current high and of the current low from the previous close.";
  static constexpr const char* doc_example = "[]";
  static constexpr IndicatorInfo info{
      .name = "tr",
      .full_name = "True Range",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"high", "low", "close"},
      .options = {},
      .outputs = {"tr"},
      .optional_outputs = {},
      .display_groups = {{.id = "tr", .label = "True Range", .display_type = DisplayType::Indicator, .outputs = {"tr"}}},
  };
};

}  // namespace

int register_tr(PyObject* parent) noexcept { return register_indicator<Tr>(parent); }

}  // namespace ovira::py
