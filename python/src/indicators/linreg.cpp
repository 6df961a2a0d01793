// The `linreg` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class LinregState, over the core LINREG. min_data
// reads the first option and ignores the rest (only an empty list is
// refused).
#include "binding/indicator.hpp"
#include "indicators/regression/linreg.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Linreg : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::linreg)
  OVIRA_CORE_BY_OPTION(ovira::linreg)
  static constexpr const char* id = "linreg";
  static constexpr const char* class_name = "LinregState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* description =
      "The linear regression fits a least-squares line through the last `period` values and reports its value "
      "at the newest one.";
  static constexpr IndicatorInfo info{
      .name = "linreg",
      .full_name = "Linear Regression",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"linreg"},
      .optional_outputs = {"linregslope", "linregintercept"},
      .display_groups = {{.id = "linreg_linregintercept",
                          .label = "Regression",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"linreg", "linregintercept"}},
                         {.id = "linregslope",
                          .label = "Linear Regression Slope",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"linregslope"}}},
  };
};

}  // namespace

int register_linreg(PyObject* parent) noexcept { return register_indicator<Linreg>(parent); }

}  // namespace ovira::py
