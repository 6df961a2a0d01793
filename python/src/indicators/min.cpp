// The `min` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MinState, over the core MIN (the smallest of the
// last `period` inputs). min_data is the period itself, read from the first
// option; further options are ignored.
#include "binding/indicator.hpp"
#include "indicators/extremes/min.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Min : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::min)
  OVIRA_CORE_BY_OPTION(ovira::min)
  static constexpr const char* id = "min";
  static constexpr const char* class_name = "MinState";
  static constexpr const char* doc_name = "MIN";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "min",
      .full_name = "minimum",
      .indicator_type = IndicatorType::Price,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"min"},
      .optional_outputs = {},
      .display_groups = {{.id = "min", .label = "MIN", .display_type = DisplayType::Overlay, .outputs = {"min"}}},
  };
};

}  // namespace

int register_min(PyObject* parent) noexcept { return register_indicator<Min>(parent); }

}  // namespace ovira::py
