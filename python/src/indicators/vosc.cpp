// The `vosc` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class VoscState, over the core VOSC. Every
// function reads the optional-output flags in the order of info(): flag 0
// asks for "short_sma", flag 1 for "long_sma".
#include "binding/indicator.hpp"
#include "indicators/volume_oscillators/vosc.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Vosc : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::vosc)
  OVIRA_CORE_BY_OPTION(ovira::vosc)
  static constexpr const char* id = "vosc";
  static constexpr const char* class_name = "VoscState";
  static constexpr const char* description =
      "The Volume Oscillator is the percentage by which a short simple moving average of volume stands above or "
      "below a long one.";
  static constexpr const char* doc_example = "[12.0, 26.0]";
  static constexpr IndicatorInfo info{
      .name = "vosc",
      .full_name = "Volume Oscillator",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"volume"},
      .options = {"short_period", "long_period"},
      .outputs = {"vosc"},
      .optional_outputs = {"short_sma", "long_sma"},
      .display_groups = {{.id = "vosc", .label = "VOSC", .display_type = DisplayType::Indicator, .outputs = {"vosc"}},
                         {.id = "short_sma_long_sma",
                          .label = "Volume SMAs",
                          .display_type = DisplayType::Volume,
                          .outputs = {"short_sma", "long_sma"}}},
  };
};

}  // namespace

int register_vosc(PyObject* parent) noexcept { return register_indicator<Vosc>(parent); }

}  // namespace ovira::py
