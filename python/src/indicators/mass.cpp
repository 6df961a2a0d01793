// The `mass` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MassState, over the core MASS.
#include "binding/indicator.hpp"
#include "indicators/range_averages/mass.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Sets doc_name and a description but no min_data_form or doc_example, so those come from
// IndicatorDefaults.
struct Mass : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::mass)
  OVIRA_CORE_BY_OPTION(ovira::mass)
  static constexpr const char* id = "mass";
  static constexpr const char* class_name = "MassState";
  static constexpr const char* doc_name = "MASS";
  static constexpr const char* description =
      "The mass index sums, over the period, the ratio of an EMA of the high - low range to an EMA of that EMA, "
      "to detect a widening range.";
  // There are two inputs, high then low, and one period option. The single mass output has its own
  // indicator panel, and there are no optional outputs.
  static constexpr IndicatorInfo info{
      .name = "mass",
      .full_name = "Mass Index",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low"},
      .options = {"period"},
      .outputs = {"mass"},
      .optional_outputs = {},
      .display_groups = {{.id = "mass", .label = "MASS", .display_type = DisplayType::Indicator, .outputs = {"mass"}}},
  };
};

}  // namespace

// Forwards the parent module to register_indicator for Mass and returns its int result unchanged.
int register_mass(PyObject* parent) noexcept { return register_indicator<Mass>(parent); }

}  // namespace ovira::py
