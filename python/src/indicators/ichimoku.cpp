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
  // The help text titles the indicator "Ichimoku Cloud", while info keeps the plain full name
  // "Ichimoku" and doc_lines.abbr the short form.
  static constexpr const char* doc_name = "Ichimoku Cloud";
  // Two values in the order of info.options, short_period then long_period, which example_comment
  // spells out, so the example's long_period is 26.
  static constexpr const char* doc_example = "[9.0, 26.0]";
  static constexpr bool doc_by_options = true;
  // "theIchimoku" is the wording of the indicator's own help text.
  static constexpr DocLines doc_lines{
      .abbr = "Ichimoku",
      .description = "The Ichimoku Cloud is a comprehensive indicator that defines support and resistance,\n"
                     "identifies trend direction, and generates timing signals.",
      .options = "Vector containing [short_period, long_period] for theIchimoku calculation",
      .optional_outputs = "Optional list of booleans for additional outputs (lagging_span)",
      .outputs = "Vector of Ichimoku results for each asset (each asset returns 5 lines)",
      .example_comment = "short period 9, long period 26",
  };
  // The five lines named in doc_lines.outputs are the four required outputs plus lagging_span.
  // Each offset is a string that names the long_period option with a sign. With the example's
  // 26.0, the leading spans are tied to +26 and the lagging span to −26; the lagging span is
  // grouped with price under the id "close".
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

// Builds the `ichimoku` submodule from Ichimoku under parent and returns the int that
// register_indicator gives back.
int register_ichimoku(PyObject* parent) noexcept { return register_indicator<Ichimoku>(parent); }

}  // namespace ovira::py
