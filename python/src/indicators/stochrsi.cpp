// The `stochrsi` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class StochrsiState, over the core STOCHRSI.
// STOCHRSI keeps texts of its own: indicator tests the option count before
// the input count, its input-count and calculation messages carry the error
// kind's sentence, and StochrsiState has a class doc, get_info and repr. The
// batch functions keep the template's texts.
#include "binding/indicator.hpp"
#include "indicators/stochastic_rsi/stochrsi.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Stochrsi : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::stochrsi)
  OVIRA_CORE_BY_OPTION(ovira::stochrsi)
  static constexpr const char* id = "stochrsi";
  static constexpr const char* class_name = "StochrsiState";
  static constexpr const char* doc_name = "Stochastic RSI";
  static constexpr const char* description =
      "Stochastic RSI places each bar's RSI within the range of its own recent values, from 0 at the lowest "
      "to 100 at the highest.";
  static constexpr const char* doc_example = "[14.0]";
  static constexpr Texts texts{
      .input_count = "STOCHRSI requires {} input arrays, got {}",
      .options_before_inputs = true,
      .indicator_error = {Exc::Runtime, "Calculation error: {}", KindForm::Text},
      .batch_error = {Exc::Runtime, "Calculation error: {}", KindForm::Text},
      .deserialize_error = "Deserialization error: {}",
  };
  static constexpr bool documented_state = true;
  static constexpr const char* state_doc = "STOCHRSI State wrapper for Python";
  static constexpr const char* state_info = "STOCHRSI State - internal state for Stochastic RSI";
  static constexpr const char* state_repr = "StochrsiState(internal)";
  // The first lines of the three module-function docs are fixed texts.
  static constexpr Docs docs{
      .indicator = R"(Calculate STOCHRSI (Stochastic RSI)

Places each bar's RSI within the range of the last `period` RSI values, from 0 at the lowest to 100 at the highest.

Parameters:
- inputs: List of NumPy arrays [real]
- options: List containing [period]
- optional_outputs: Optional list of booleans for additional outputs [rsi]

Returns:
- Tuple of (outputs, state) where outputs is [stochrsi] + optional outputs)",
      .info = "Get STOCHRSI indicator information",
      .min_data = "Calculate minimum data required for STOCHRSI calculation",
  };
  static constexpr IndicatorInfo info{
      .name = "stochrsi",
      .full_name = "Stochastic RSI",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"stochrsi"},
      .optional_outputs = {"rsi"},
      .display_groups = {{.id = "stochrsi",
                          .label = "STOCHRSI",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"stochrsi", "rsi"}}},
  };
};

}  // namespace

int register_stochrsi(PyObject* parent) noexcept { return register_indicator<Stochrsi>(parent); }

}  // namespace ovira::py
