// The `supertrend` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class SupertrendState, over the core SuperTrend.
#include "binding/indicator.hpp"
#include "indicators/trend_direction/supertrend.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Descriptor with three inputs, two options and three optional outputs, documented in short form
// under the name SuperTrend.
struct Supertrend : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::supertrend)
  OVIRA_CORE_BY_OPTION(ovira::supertrend)
  static constexpr const char* id = "supertrend";
  static constexpr const char* class_name = "SupertrendState";
  static constexpr const char* doc_name = "SuperTrend";
  static constexpr bool doc_by_options = true;
  // Only the abbreviation and the short form are set here; the description and example are
  // whatever IndicatorDefaults provides.
  static constexpr DocLines doc_lines{.abbr = "SuperTrend", .short_form = true};
  // Reads period and step; further values are ignored.
  static constexpr MinData min_data_form = MinData::AtLeast;
  // Display groups split the outputs differently from the list order atr, tr, medprice: supertrend
  // and medprice share the price overlay, while atr and tr go to a separate True Range indicator
  // group.
  static constexpr IndicatorInfo info{
      .name = "supertrend",
      .full_name = "Super Trend",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period", "step"},
      .outputs = {"supertrend"},
      .optional_outputs = {"atr", "tr", "medprice"},
      .display_groups = {{.id = "supertrend",
                          .label = "Super Trend",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"supertrend", "medprice"}},
                         {.id = "atr_tr",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}}},
  };
};

}  // namespace

// Returns register_indicator<Supertrend>'s result unchanged; because the function is noexcept, an
// exception escaping it ends the program.
int register_supertrend(PyObject* parent) noexcept { return register_indicator<Supertrend>(parent); }

}  // namespace ovira::py
