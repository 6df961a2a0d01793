// The `trima` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TrimaState, over the core TRIMA. min_data
// reads the first option and ignores the rest.
#include "binding/indicator.hpp"
#include "indicators/smoothed_averages/trima.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Trima : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::trima)
  OVIRA_CORE_BY_OPTION(ovira::trima)
  static constexpr const char* id = "trima";
  static constexpr const char* class_name = "TrimaState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* description =
      "A double-smoothed average that weights the last `period` values 1, 2, 3, ..., 3, 2, 1, the middle of the "
      "window most.";
  // The summary line of simd_by_assets names it so.
  static constexpr const char* doc_name = "Triangular Moving Average";
  static constexpr const char* doc_example = "[5.0]";
  static constexpr IndicatorInfo info{
      .name = "trima",
      .full_name = "Triangular Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"trima"},
      .optional_outputs = {},
      .display_groups = {{.id = "trima", .label = "TRIMA", .display_type = DisplayType::Overlay, .outputs = {"trima"}}},
  };
};

}  // namespace

int register_trima(PyObject* parent) noexcept { return register_indicator<Trima>(parent); }

}  // namespace ovira::py
