// The `ao` submodule: indicator, info, min_data, simd_by_assets and the
// class AoState, over the core AO (optional outputs short_sma, long_sma,
// medprice). AO has no options and no simd_by_options.
#include "binding/indicator.hpp"
#include "indicators/simple_momentum/ao.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Traits read by register_indicator<Ao>; any member not declared here, such as texts or
// min_data_form, is inherited from IndicatorDefaults.
struct Ao : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::ao)
  static constexpr const char* id = "ao";
  static constexpr const char* class_name = "AoState";
  static constexpr const char* description =
      "The Awesome Oscillator is a momentum indicator measuring the difference between a 5-period and a 34-period "
      "simple moving average of the midpoint price (high + low) / 2, which helps to identify trend changes and "
      "momentum shifts.";
  // Empty because info lists no options; the 5 and 34 windows appear only in the description.
  static constexpr const char* doc_example = "[]";
  // 40 bars exceed the 34 bars the longer average spans, so the example yields values.
  static constexpr std::size_t doc_example_bars = 40;
  // The optional outputs keep the same order as the second display group, which overlays them on
  // the price while AO gets its own pane.
  static constexpr IndicatorInfo info{
      .name = "ao",
      .full_name = "Awesome Oscillator",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"high", "low"},
      .options = {},
      .outputs = {"ao"},
      .optional_outputs = {"short_sma", "long_sma", "medprice"},
      .display_groups = {{.id = "ao", .label = "AO", .display_type = DisplayType::Indicator, .outputs = {"ao"}},
                         {.id = "short_sma_long_sma_medprice",
                          .label = "Median Price",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"short_sma", "long_sma", "medprice"}}},
  };
};

}  // namespace

// Passes on register_indicator's int result; noexcept, so failures must come back through that
// value.
int register_ao(PyObject* parent) noexcept { return register_indicator<Ao>(parent); }

}  // namespace ovira::py
