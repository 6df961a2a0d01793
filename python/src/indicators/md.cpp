// The `md` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MdState, over the core MD. min_data reads the
// period from the first option and ignores any further ones; only
// simd_by_assets has a doc body.
#include "binding/indicator.hpp"
#include "indicators/dispersion/md.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Md : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::md)
  OVIRA_CORE_BY_OPTION(ovira::md)
  static constexpr const char* id = "md";
  static constexpr const char* class_name = "MdState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "md",
      .full_name = "Mean Deviation",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"md"},
      .optional_outputs = {"sma"},
      .display_groups = {{.id = "md", .label = "MD", .display_type = DisplayType::Indicator, .outputs = {"md"}}},
  };
};

}  // namespace

int register_md(PyObject* parent) noexcept { return register_indicator<Md>(parent); }

}  // namespace ovira::py
