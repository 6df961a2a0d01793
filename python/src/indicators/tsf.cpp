// The `tsf` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TsfState, over the core TSF. Its batch
// functions' docs name it "Time Series Forecast (TSF)", simd_by_assets with
// an example and simd_by_options with a description.
#include "binding/indicator.hpp"
#include "indicators/regression/tsf.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Tsf : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::tsf)
  OVIRA_CORE_BY_OPTION(ovira::tsf)
  static constexpr const char* id = "tsf";
  static constexpr const char* class_name = "TsfState";
  static constexpr const char* description =
      "The time series forecast fits a least-squares line through the last `period` values and reports its "
      "value one step beyond the newest, the forecast of the next value.";
  static constexpr const char* doc_name = "Time Series Forecast (TSF)";
  static constexpr const char* doc_example = "[5.0]";
  static constexpr std::size_t doc_example_bars = 20;
  static constexpr bool doc_by_options = true;
  static constexpr IndicatorInfo info{
      .name = "tsf",
      .full_name = "Time Series Forecast",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"tsf"},
      .optional_outputs = {"linreg", "linregslope", "linregintercept"},
      .display_groups = {{.id = "tsf_linreg_linregintercept",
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

int register_tsf(PyObject* parent) noexcept { return register_indicator<Tsf>(parent); }

}  // namespace ovira::py
