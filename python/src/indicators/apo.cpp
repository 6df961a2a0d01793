// The `apo` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class ApoState, over the core APO. Every function
// reads the optional-output flags in the order of info(): flag 0 asks for
// "short_ema", flag 1 for "long_ema".
#include "binding/indicator.hpp"
#include "indicators/ma_oscillators/apo.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Apo : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::apo)
  OVIRA_CORE_BY_OPTION(ovira::apo)
  static constexpr const char* id = "apo";
  static constexpr const char* class_name = "ApoState";
  static constexpr const char* description =
      "APO is the difference between a short and a long exponential moving average of the price, in absolute "
      "terms rather than as a percentage; it helps to spot trend changes and shifts of momentum.";
  static constexpr const char* doc_example = "[12.0, 26.0]";
  static constexpr std::size_t doc_example_bars = 30;
  // min_data reads the long period (the second value) and ignores the rest.
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "apo",
      .full_name = "Absolute Price Oscillator",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"close"},
      .options = {"short_period", "long_period"},
      .outputs = {"apo"},
      .optional_outputs = {"short_ema", "long_ema"},
      .display_groups = {{.id = "apo", .label = "APO", .display_type = DisplayType::Indicator, .outputs = {"apo"}},
                         {.id = "short_ema_long_ema",
                          .label = "EMA",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"short_ema", "long_ema"}}},
  };
};

}  // namespace

int register_apo(PyObject* parent) noexcept { return register_indicator<Apo>(parent); }

}  // namespace ovira::py
