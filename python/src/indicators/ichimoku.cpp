// The `ichimoku` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class IchimokuState, over the core Ichimoku cloud.
#include "binding/indicator.hpp"
#include "indicators/ichimoku/ichimoku.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Ichimoku : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::ichimoku)
  OVIRA_CORE_BY_OPTION(ovira::ichimoku)
  static constexpr const char* id = "ichimoku";
  static constexpr const char* class_name = "IchimokuState";
  static constexpr const char* description =
      "The Ichimoku cloud gives the midpoints of the lowest low and the highest high over `short_period`, "
      "`long_period` and twice `long_period` bars, the midpoint of the first two, and the close as the lagging "
      "span.";
  static constexpr IndicatorInfo info{
      .name = "ichimoku",
      .full_name = "Ichimoku",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"short_period", "long_period"},
      .outputs = {"conversion", "base", "leading_span_a", "leading_span_b"},
      .optional_outputs = {"lagging_span"},
      .display_groups = {{.id = "Conversion_Base",
                          .label = "Tenkan-sel & Kijun-sen",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"conversion", "base"}},
                         {.id = "leading",
                          .label = "Senkou Span A & Senkou Span B",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"leading_span_a", "leading_span_b"},
                          .offset = "+long_period"},
                         {.id = "close",
                          .label = "Chikou Span",
                          .display_type = DisplayType::Price,
                          .outputs = {"lagging_span"},
                          .offset = "-long_period"}},
  };
};

}  // namespace

int register_ichimoku(PyObject* parent) noexcept { return register_indicator<Ichimoku>(parent); }

}  // namespace ovira::py
