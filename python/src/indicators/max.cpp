// The `max` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MaxState, over the core MAX (the largest of the
// last `period` inputs). min_data is the period itself, read from the first
// option; further options are ignored.
#include "binding/indicator.hpp"
#include "indicators/extremes/max.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Max : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::max)
  OVIRA_CORE_BY_OPTION(ovira::max)
  static constexpr const char* id = "max";
  static constexpr const char* class_name = "MaxState";
  static constexpr const char* doc_name = "MAX";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "max",
      .full_name = "maximum",
      .indicator_type = IndicatorType::Price,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"max"},
      .optional_outputs = {},
      .display_groups = {{.id = "max", .label = "MAX", .display_type = DisplayType::Overlay, .outputs = {"max"}}},
  };
};

}  // namespace

int register_max(PyObject* parent) noexcept { return register_indicator<Max>(parent); }

}  // namespace ovira::py
