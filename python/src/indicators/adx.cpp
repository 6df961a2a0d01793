// The `adx` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class AdxState, over the core ADX. ADX keeps texts
// of its own: indicator tests the option count before the input count, its
// input-count and calculation messages carry the error kind's sentence,
// indicator, info and min_data have help texts of their own, and AdxState
// has a class doc and get_info. The batch functions keep the template's texts.
#include "binding/indicator.hpp"
#include "indicators/average_directional/adx.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Adx : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::adx)
  OVIRA_CORE_BY_OPTION(ovira::adx)
  static constexpr const char* id = "adx";
  static constexpr const char* class_name = "AdxState";
  static constexpr const char* description =
      "ADX is a trend strength indicator ranging from 0 to 100: the Wilder average of the directional index DX, it "
      "measures how strong a trend is, whatever its direction.";
  static constexpr const char* doc_example = "[14.0]";
  static constexpr std::size_t doc_example_bars = 20;
  static constexpr Texts texts{
      .input_count = "ADX requires {} input arrays, got {}",
      .options_before_inputs = true,
      .indicator_error = {Exc::Value, "Calculation error: {}", KindForm::Text},
      .batch_error = {Exc::Runtime, "Calculation error: {}", KindForm::Text},
      .deserialize_error = "Deserialization error: {}",
  };
  // Only the first option is read (the count is not tested beyond it).
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr bool documented_state = true;
  static constexpr const char* state_info = "ADX State - internal state for Average Directional Index";

  static constexpr IndicatorInfo info{
      .name = "adx",
      .full_name = "Average Directional Index",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"adx"},
      .optional_outputs = {"dx", "atr", "tr"},
      .display_groups = {{.id = "adx_dx",
                          .label = "Directional Index",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"adx", "dx"}},
                         {.id = "true_range",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}}},
  };
  static constexpr Docs docs{
      .indicator = R"(Calculate ADX (Average Directional Index)

The Average Directional Index (ADX) is a trend strength indicator that measures
the strength of a trend without regard to its direction.

Parameters:
- inputs: List of numpy arrays [high, low, close]
- options: List containing [period]
- optional_outputs: Optional list of booleans for additional outputs [dx, atr, tr]

Returns:
- Tuple of (outputs, state) where outputs is [adx_line] + optional outputs)",
      .info = "Get ADX indicator information",
      .min_data = "Get minimum data length required for ADX calculation",
  };
};

}  // namespace

int register_adx(PyObject* parent) noexcept { return register_indicator<Adx>(parent); }

}  // namespace ovira::py
