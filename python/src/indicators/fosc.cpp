// The `fosc` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class FoscState, over the core FOSC. min_data
// reads the first option and ignores the rest (only an empty list is
// refused); the simd_by_assets doc names it "FOSC".
#include "binding/indicator.hpp"
#include "indicators/forecast_detrended/fosc.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Fosc : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::fosc)
  OVIRA_CORE_BY_OPTION(ovira::fosc)
  static constexpr const char* id = "fosc";
  static constexpr const char* class_name = "FoscState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* doc_name = "FOSC";
  static constexpr const char* description =
      "The forecast oscillator measures, in percent of each value, how far it lies from the value that a "
      "least-squares line through the `period` values before it forecast.";
  static constexpr IndicatorInfo info{
      .name = "fosc",
      .full_name = "Forecast Oscillator",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"fosc"},
      .optional_outputs = {"tsf", "linreg", "linregslope", "linregintercept"},
      .display_groups = {{.id = "fosc", .label = "FOSC", .display_type = DisplayType::Indicator, .outputs = {"fosc"}},
                         {.id = "tsf_linreg_linregintercept",
                          .label = "Regression",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"tsf", "linreg", "linregintercept"}},
                         {.id = "linregslope",
                          .label = "LinReg Slope",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"linregslope"}}},
  };
};

}  // namespace

int register_fosc(PyObject* parent) noexcept { return register_indicator<Fosc>(parent); }

}  // namespace ovira::py
