// The `pivotpoint` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class PivotpointState, over the core pivot point.
// Every result is one array of the seven levels per series.
#include "binding/indicator.hpp"
#include "indicators/price_transforms/pivotpoint.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Pivotpoint : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::pivotpoint)
  OVIRA_CORE_BY_OPTION(ovira::pivotpoint)
  static constexpr const char* id = "pivotpoint";
  static constexpr const char* class_name = "PivotpointState";
  static constexpr bool doc_by_options = true;
  static constexpr const char* description =
      "The pivot point derives seven support and resistance levels (s3, s2, s1, pp, r1, r2, r3) from the highest "
      "high, the lowest low and the last close of the last `period` bars, returned as one array of seven values.";
  // The example's single option is period 3, the only entry of info.options.
  static constexpr const char* doc_example = "[3.0]";
  // A fixed repr string for every state, whatever it holds.
  static constexpr const char* state_repr = "PivotpointState(internal)";
  // The array positions follow info.outputs: index 0 is s3, index 3 is pp and index 6 is r3.
  static constexpr bool outputs_in_one_array = true;
  // All seven levels are in one overlay group, in the same order as outputs, and there are no
  // optional outputs.
  static constexpr IndicatorInfo info{
      .name = "pivotpoint",
      .full_name = "Pivot Point",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"s3", "s2", "s1", "pp", "r1", "r2", "r3"},
      .optional_outputs = {},
      .display_groups = {{.id = "pivotpoint",
                          .label = "PIVOTPOINT",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"s3", "s2", "s1", "pp", "r1", "r2", "r3"}}},
  };
};

}  // namespace

// Forwards the parent module to register_indicator for Pivotpoint and returns its int result
// unchanged.
int register_pivotpoint(PyObject* parent) noexcept { return register_indicator<Pivotpoint>(parent); }

}  // namespace ovira::py
