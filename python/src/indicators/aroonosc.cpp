// The `aroonosc` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class AroonoscState, over the core AROONOSC.
#include "binding/indicator.hpp"
#include "indicators/aroon/aroonosc.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Aroonosc : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::aroonosc)
  OVIRA_CORE_BY_OPTION(ovira::aroonosc)
  static constexpr const char* id = "aroonosc";
  static constexpr const char* class_name = "AroonoscState";
  static constexpr const char* doc_name = "AROONOSC (Aroon Oscillator)";
  // The optional-outputs line is the indicator's own help text, which names
  // none although the flags select aroon_down and aroon_up.
  static constexpr DocLines doc_lines{
      .description = "The Aroon Oscillator is the difference between the Aroon Up and Aroon Down indicators.\n"
                     "It oscillates between -100 and +100, with positive values indicating upward momentum\n"
                     "and negative values indicating downward momentum.",
      .options = "Vector containing [period] for the Aroon Oscillator calculation",
      .optional_outputs = "Optional list of booleans for additional outputs (none available for AROONOSC)",
      .outputs = "Vector of AROONOSC results for each asset (each asset returns one oscillator line)",
  };
  static constexpr const char* doc_example = "[14.0]";
  static constexpr std::size_t doc_example_bars = 20;
  // min_data reads the first option and ignores the rest.
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "aroonosc",
      .full_name = "Aroon Oscillator",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low"},
      .options = {"period"},
      .outputs = {"aroonosc"},
      .optional_outputs = {"aroon_down", "aroon_up"},
      .display_groups = {{.id = "aroonosc", .label = "AROONOSC", .display_type = DisplayType::Indicator,
                          .outputs = {"aroonosc"}},
                         {.id = "aroon_down_aroon_up", .label = "Aroon", .display_type = DisplayType::Indicator,
                          .outputs = {"aroon_down", "aroon_up"}}},
  };
};

}  // namespace

int register_aroonosc(PyObject* parent) noexcept { return register_indicator<Aroonosc>(parent); }

}  // namespace ovira::py
