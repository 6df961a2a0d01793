// The `zlema` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class ZlemaState, over the core ZLEMA.
#include "binding/indicator.hpp"
#include "indicators/smoothed_averages/zlema.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Zlema : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::zlema)
  OVIRA_CORE_BY_OPTION(ovira::zlema)
  static constexpr const char* id = "zlema";
  static constexpr const char* class_name = "ZlemaState";
  static constexpr const char* description =
      "An exponential moving average whose input is corrected by its change over about half the period, so that "
      "it follows a trend with little delay.";
  // The summary line of simd_by_assets names it so.
  static constexpr const char* doc_name = "Zero-Lag Exponential Moving Average";
  static constexpr const char* doc_example = "[14.0]";
  static constexpr IndicatorInfo info{
      .name = "zlema",
      .full_name = "Zero Lag Exponential Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"zlema"},
      .optional_outputs = {},
      .display_groups = {{.id = "zlema", .label = "ZLEMA", .display_type = DisplayType::Overlay, .outputs = {"zlema"}}},
  };
};

}  // namespace

int register_zlema(PyObject* parent) noexcept { return register_indicator<Zlema>(parent); }

}  // namespace ovira::py
