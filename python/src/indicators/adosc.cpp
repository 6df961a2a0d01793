// The `adosc` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class AdoscState, over the core ADOSC. Every
// function reads the optional-output flags in the order of info(): flag 0
// asks for "short_ema", flag 1 for "long_ema", flag 2 for "ad".
#include "binding/indicator.hpp"
#include "indicators/accumulation_volume/adosc.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Adosc : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::adosc)
  OVIRA_CORE_BY_OPTION(ovira::adosc)
  static constexpr const char* id = "adosc";
  static constexpr const char* class_name = "AdoscState";
  static constexpr const char* doc_name = "ADOSC (Chaikin Oscillator)";
  static constexpr const char* description =
      "The Chaikin Oscillator is the difference between a fast and a slow exponential moving average of the "
      "Accumulation/Distribution Line; it shows the momentum of the money flowing into or out of an asset.";
  static constexpr const char* doc_example = "[3.0, 10.0]";
  static constexpr bool doc_by_options = true;
  static constexpr IndicatorInfo info{
      .name = "adosc",
      .full_name = "Accumulation/Distribution Oscillator (Chaikin Oscillator)",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"high", "low", "close", "volume"},
      .options = {"short_period", "long_period"},
      .outputs = {"adosc"},
      .optional_outputs = {"short_ema", "long_ema", "ad"},
      .display_groups = {{.id = "adosc", .label = "ADOSC", .display_type = DisplayType::Indicator,
                          .outputs = {"adosc"}},
                         {.id = "Accumulation/Distribution",
                          .label = "AD EMAs",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"short_ema", "long_ema", "ad"}}},
  };
};

}  // namespace

int register_adosc(PyObject* parent) noexcept { return register_indicator<Adosc>(parent); }

}  // namespace ovira::py
