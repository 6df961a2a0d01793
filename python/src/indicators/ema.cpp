// The `ema` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class EmaState, over the core EMA.
#include "binding/indicator.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Each static member declared here hides the member of the same name in IndicatorDefaults, so only
// what Ema states differs from the defaults that register_indicator reads through Ema.
struct Ema : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::ema)
  OVIRA_CORE_BY_OPTION(ovira::ema)
  static constexpr const char* id = "ema";
  static constexpr const char* class_name = "EmaState";
  // The example's options list holds one value, the period, in the order of info.options;
  // doc_example_bars gives each example asset 30 bars.
  static constexpr const char* doc_example = "[21.0]";
  static constexpr std::size_t doc_example_bars = 30;
  static constexpr bool doc_by_options = true;
  static constexpr IndicatorInfo info{
      .name = "ema",
      .full_name = "Exponential Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"ema"},
      .optional_outputs = {},
      .display_groups = {{.id = "ema", .label = "EMA", .display_type = DisplayType::Overlay, .outputs = {"ema"}}},
  };
};

}  // namespace

// Builds the `ema` submodule from Ema under parent and returns the int that register_indicator
// gives back.
int register_ema(PyObject* parent) noexcept { return register_indicator<Ema>(parent); }

}  // namespace ovira::py
