// The `ef` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class EfState, over the core EF. Registered like
// every indicator, though list_indicators does not name it.
#include "binding/indicator.hpp"
#include "indicators/kaufman/ef.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Ef : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::ef)
  OVIRA_CORE_BY_OPTION(ovira::ef)
  static constexpr const char* id = "ef";
  static constexpr const char* class_name = "EfState";
  static constexpr const char* description =
      "The efficiency ratio compares the net change over a period with the total of the absolute price changes "
      "in that period.";
  static constexpr const char* doc_example = "[5.0]";
  static constexpr std::size_t doc_example_bars = 20;
  static constexpr bool doc_by_options = true;
  static constexpr IndicatorInfo info{
      .name = "ef",
      .full_name = "Efficiency Ratio",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"ef"},
      .optional_outputs = {},
      .display_groups = {{.id = "ef", .label = "EF", .display_type = DisplayType::Indicator, .outputs = {"ef"}}},
  };
};

}  // namespace

int register_ef(PyObject* parent) noexcept { return register_indicator<Ef>(parent); }

}  // namespace ovira::py
