// The `stddev` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class StddevState, over the core STDDEV. It keeps
// the template's texts; only simd_by_assets has a doc body.
#include "binding/indicator.hpp"
#include "indicators/dispersion/stddev.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Stddev : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::stddev)
  OVIRA_CORE_BY_OPTION(ovira::stddev)
  static constexpr const char* id = "stddev";
  static constexpr const char* class_name = "StddevState";
  static constexpr const char* description =
      "The standard deviation measures how far the values spread around their mean over the last `period` "
      "values.";
  static constexpr IndicatorInfo info{
      .name = "stddev",
      .full_name = "Standard Deviation",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"stddev"},
      .optional_outputs = {"sma"},
      .display_groups = {{.id = "stddev", .label = "STDDEV", .display_type = DisplayType::Indicator, .outputs = {"stddev"}},
                         {.id = "sma", .label = "SMA", .display_type = DisplayType::Overlay, .outputs = {"sma"}}},
  };
};

}  // namespace

int register_stddev(PyObject* parent) noexcept { return register_indicator<Stddev>(parent); }

}  // namespace ovira::py
