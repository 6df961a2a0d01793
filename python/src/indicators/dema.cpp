// The `dema` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class DemaState, over the core DEMA. DEMA keeps
// texts of its own: indicator tests the option count before the input count,
// its input-count and calculation messages carry the error kind's sentence,
// and DemaState has a class doc and get_info. The batch functions keep the
// template's texts.
#include "binding/indicator.hpp"
#include "indicators/weighted_averages/dema.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Dema : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::dema)
  OVIRA_CORE_BY_OPTION(ovira::dema)
  static constexpr const char* id = "dema";
  static constexpr const char* class_name = "DemaState";
  static constexpr const char* description =
      "DEMA is a faster-responding moving average that reduces the lag of traditional moving averages by applying "
      "the EMA calculation twice.";
  static constexpr const char* doc_example = "[21.0]";
  static constexpr std::size_t doc_example_bars = 30;
  static constexpr Texts texts{
      .input_count = "DEMA requires {} input arrays, got {}",
      .options_before_inputs = true,
      .indicator_error = {Exc::Value, "Calculation error: {}", KindForm::Text},
      .batch_error = {Exc::Runtime, "Calculation error: {}", KindForm::Text},
      .deserialize_error = "Deserialization error: {}",
  };
  static constexpr bool documented_state = true;
  static constexpr const char* state_info = "DEMA State - internal state for Double Exponential Moving Average";

  static constexpr IndicatorInfo info{
      .name = "dema",
      .full_name = "Double Exponential Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"dema"},
      .optional_outputs = {"ema"},
      .display_groups = {{.id = "dema_ema", .label = "EMA", .display_type = DisplayType::Overlay, .outputs = {"dema", "ema"}}},
  };
  static constexpr Docs docs{
      .indicator = R"(Calculate DEMA (Double Exponential Moving Average)

DEMA is a faster-responding moving average that reduces the lag of traditional moving averages.

Parameters:
- inputs: List of NumPy arrays [real]
- options: List containing [period]
- optional_outputs: Optional list of booleans for additional outputs [ema]

Returns:
- Tuple of (outputs, state) where outputs is [dema_line] + optional outputs)",
      .info = "Get DEMA indicator information",
      .min_data = "Get minimum data length required for DEMA calculation",
  };
};

}  // namespace

int register_dema(PyObject* parent) noexcept { return register_indicator<Dema>(parent); }

}  // namespace ovira::py
