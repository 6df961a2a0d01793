// The `wma` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class WmaState, over the core WMA.
#include "binding/indicator.hpp"
#include "indicators/weighted_averages/wma.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Sets only id, class_name and info; every other member that register_indicator<Wma> reads comes
// from IndicatorDefaults or the two OVIRA_CORE macros.
struct Wma : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::wma)
  OVIRA_CORE_BY_OPTION(ovira::wma)
  static constexpr const char* id = "wma";
  static constexpr const char* class_name = "WmaState";
  // The optional sma is the only flag and shares the one "Moving Averages" Overlay group with wma,
  // so both outputs belong to the same display group.
  static constexpr IndicatorInfo info{
      .name = "wma",
      .full_name = "Weighted Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"wma"},
      .optional_outputs = {"sma"},
      .display_groups = {{.id = "wma",
                          .label = "Moving Averages",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"wma", "sma"}}},
  };
};

}  // namespace

int register_wma(PyObject* parent) noexcept { return register_indicator<Wma>(parent); }

}  // namespace ovira::py
