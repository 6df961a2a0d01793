// The `kvo` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class KvoState, over the core KVO. Every function
// reads the optional-output flags in the order of info(): flag 0 asks for
// "short_ema", flag 1 for "long_ema".
#include "binding/indicator.hpp"
#include "indicators/volume_oscillators/kvo.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Kvo : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::kvo)
  OVIRA_CORE_BY_OPTION(ovira::kvo)
  static constexpr const char* id = "kvo";
  static constexpr const char* class_name = "KvoState";
  static constexpr const char* description =
      "The Klinger Volume Oscillator turns each bar's price trend and volume into a signed volume force and "
      "reports the difference between a short and a long exponential moving average of that force.";
  static constexpr const char* doc_example = "[10.0, 30.0]";
  static constexpr bool doc_by_options = true;
  static constexpr IndicatorInfo info{
      .name = "kvo",
      .full_name = "Klinger Volume Oscillator",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"high", "low", "close", "volume"},
      .options = {"short_period", "long_period"},
      .outputs = {"kvo"},
      .optional_outputs = {"short_ema", "long_ema"},
      .display_groups = {{.id = "kvo", .label = "KVO", .display_type = DisplayType::Indicator, .outputs = {"kvo"}},
                         {.id = "short_ema_long_ema",
                          .label = "Volume Force EMAs",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"short_ema", "long_ema"}}},
  };
};

}  // namespace

int register_kvo(PyObject* parent) noexcept { return register_indicator<Kvo>(parent); }

}  // namespace ovira::py
