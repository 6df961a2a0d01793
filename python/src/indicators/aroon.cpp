// The `aroon` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class AroonState, over the core AROON. AROON keeps
// texts of its own: indicator tests the option count before the input count,
// its input-count and calculation messages carry the error kind's sentence,
// its pickling messages are "... error: {}", and AroonState has a class doc,
// method docs and get_info.
#include "binding/indicator.hpp"
#include "indicators/aroon/aroon.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Aroon : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::aroon)
  OVIRA_CORE_BY_OPTION(ovira::aroon)
  static constexpr const char* id = "aroon";
  static constexpr const char* class_name = "AroonState";
  static constexpr const char* doc_name = "AROON (Aroon Trend Indicator)";
  static constexpr DocLines doc_lines{
      .description = "The Aroon indicator identifies trend changes and the strength of a trend.\n"
                     "It consists of Aroon Up and Aroon Down lines that oscillate between 0 and 100.\n"
                     "Values near 100 indicate strong trends, while values near 0 indicate weak trends.",
      .options = "Vector containing [period] for the Aroon calculation",
      .outputs = "Vector of AROON results for each asset (each asset returns [aroon_down, aroon_up])",
  };
  static constexpr const char* doc_example = "[14.0]";
  static constexpr std::size_t doc_example_bars = 20;
  // min_data reads the first option and ignores the rest.
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr Texts texts{
      .input_count = "AROON requires {} input arrays, got {}",
      .options_before_inputs = true,
      .indicator_error = {Exc::Value, "Calculation error: {}", KindForm::Text},
      .batch_error = {Exc::Runtime, "Calculation error: {}", KindForm::Text},
      .deserialize_error = "Deserialization error: {}",
  };
  static constexpr bool documented_state = true;
  static constexpr const char* state_info = "AROON State - internal state for Aroon Trend Indicator";

  static constexpr IndicatorInfo info{
      .name = "aroon",
      .full_name = "Aroon",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low"},
      .options = {"period"},
      .outputs = {"aroon_down", "aroon_up"},
      .optional_outputs = {},
      .display_groups = {{.id = "aroon", .label = "AROON", .display_type = DisplayType::Indicator,
                          .outputs = {"aroon_down", "aroon_up"}}},
  };
  static constexpr Docs docs{
      .indicator = R"(Calculate AROON (Aroon Trend Indicator)

The Aroon indicator is used to identify trend changes and the strength of a trend.
It consists of Aroon Up and Aroon Down lines that oscillate between 0 and 100.

Parameters:
- inputs: List of numpy arrays [high, low]
- options: List containing [period]
- optional_outputs: Optional list of booleans for additional outputs (none available)

Returns:
- Tuple of (outputs, state) where outputs is [aroon_down, aroon_up])",
      .info = "Get AROON indicator information",
      .min_data = "Get minimum data length required for AROON calculation",
      .batch_indicator = R"(Continue calculation with new data

Args:
    inputs: Array of input arrays [high, low]

Returns:
    List of output arrays [aroon_down, aroon_up])",
  };
};

}  // namespace

int register_aroon(PyObject* parent) noexcept { return register_indicator<Aroon>(parent); }

}  // namespace ovira::py
