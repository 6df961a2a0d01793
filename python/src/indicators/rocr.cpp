// The `rocr` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class RocrState, over the core ROCR. min_data reads
// the first option and ignores the rest.
#include "binding/indicator.hpp"
#include "indicators/simple_momentum/rocr.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Rocr : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::rocr)
  OVIRA_CORE_BY_OPTION(ovira::rocr)
  static constexpr const char* id = "rocr";
  static constexpr const char* class_name = "RocrState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* description =
      "The Rate of Change Ratio is the ratio of the current price to the price `period` bars ago: real[t] / real[t "
      "- period].";
  static constexpr const char* doc_example = "[5.0]";
  static constexpr std::size_t doc_example_bars = 20;
  static constexpr bool doc_by_options = true;
  static constexpr IndicatorInfo info{
      .name = "rocr",
      .full_name = "Rate of Change Ratio",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"rocr"},
      .optional_outputs = {},
      .display_groups = {{.id = "rocr", .label = "ROCR", .display_type = DisplayType::Indicator, .outputs = {"rocr"}}},
  };
};

}  // namespace

int register_rocr(PyObject* parent) noexcept { return register_indicator<Rocr>(parent); }

}  // namespace ovira::py
