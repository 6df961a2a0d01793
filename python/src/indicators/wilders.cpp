// The `wilders` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class WildersState, over the core WILDERS.
#include "binding/indicator.hpp"
#include "indicators/moving_averages/wilders.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Wilders : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::wilders)
  OVIRA_CORE_BY_OPTION(ovira::wilders)
  static constexpr const char* id = "wilders";
  static constexpr const char* class_name = "WildersState";
  static constexpr const char* doc_name = "Wilders Moving Average";
  // With doc_example's period 14 the factor is 1/14, about 0.0714, so each new value moves the
  // average by 1/14 of its distance from the previous average.
  static constexpr const char* description = "Wilder's smoothing is an exponential average with factor 1 / period.";
  // Only the optional_outputs doc line is overridden, with the same text used in vwma and
  // volatility.
  static constexpr DocLines doc_lines{.optional_outputs = "Optional list of booleans for selecting outputs"};
  static constexpr const char* doc_example = "[14.0]";
  static constexpr IndicatorInfo info{
      .name = "wilders",
      .full_name = "Wilder's Smoothing",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"wilders"},
      .optional_outputs = {},
      .display_groups = {{.id = "wilders", .label = "WILDERS", .display_type = DisplayType::Overlay, .outputs = {"wilders"}}},
  };
  // Declared after info; the order of static members does not matter, since the registration
  // template reads them by name through Wilders.
  static constexpr MinData min_data_form = MinData::AtLeast;
};

}  // namespace

int register_wilders(PyObject* parent) noexcept { return register_indicator<Wilders>(parent); }

}  // namespace ovira::py
