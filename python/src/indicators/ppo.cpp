// The `ppo` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class PpoState, over the core PPO. Every function
// reads the optional-output flags in the order of info(): flag 0 asks for
// "short_ema", flag 1 for "long_ema".
#include "binding/indicator.hpp"
#include "indicators/ma_oscillators/ppo.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Ppo : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::ppo)
  OVIRA_CORE_BY_OPTION(ovira::ppo)
  static constexpr const char* id = "ppo";
  static constexpr const char* class_name = "PpoState";
  static constexpr const char* doc_name = "PPO";
  static constexpr bool doc_by_options = true;
  // min_data reads the long period (the second value) and ignores the rest.
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "ppo",
      .full_name = "Percentage Price Oscillator",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"real"},
      .options = {"short_period", "long_period"},
      .outputs = {"ppo"},
      .optional_outputs = {"short_ema", "long_ema"},
      .display_groups = {{.id = "ppo", .label = "PPO", .display_type = DisplayType::Indicator, .outputs = {"ppo"}},
                         {.id = "short_ema_long_ema",
                          .label = "EMAs",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"short_ema", "long_ema"}}},
  };
};

}  // namespace

int register_ppo(PyObject* parent) noexcept { return register_indicator<Ppo>(parent); }

}  // namespace ovira::py
