// The `mom` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MomState, over the core MOM. min_data reads
// the first option and ignores the rest.
#include "binding/indicator.hpp"
#include "indicators/simple_momentum/mom.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Mom : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::mom)
  OVIRA_CORE_BY_OPTION(ovira::mom)
  static constexpr const char* id = "mom";
  static constexpr const char* class_name = "MomState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* description =
      "Momentum is the change of the price over the period: real[t] - real[t - period].";
  static constexpr IndicatorInfo info{
      .name = "mom",
      .full_name = "Momentum",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"mom"},
      .optional_outputs = {},
      .display_groups = {{.id = "mom", .label = "MOM", .display_type = DisplayType::Indicator, .outputs = {"mom"}}},
  };
};

}  // namespace

int register_mom(PyObject* parent) noexcept { return register_indicator<Mom>(parent); }

}  // namespace ovira::py
