// The `cci` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class CciState, over the core CCI. CCI keeps texts
// of its own: indicator tests the option count before the input count, its
// input-count and calculation messages carry the error kind's sentence, and
// CciState has a class doc and get_info. The batch functions keep the
// template's texts.
#include "binding/indicator.hpp"
#include "indicators/rsi_cci/cci.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Cci : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::cci)
  OVIRA_CORE_BY_OPTION(ovira::cci)
  static constexpr const char* id = "cci";
  static constexpr const char* class_name = "CciState";
  static constexpr const char* description =
      "CCI measures how far the typical price stands from its mean; values above +100 indicate overbought and "
      "values below -100 oversold conditions.";
  static constexpr const char* doc_example = "[20.0]";
  static constexpr std::size_t doc_example_bars = 20;
  static constexpr Texts texts{
      .input_count = "CCI requires {} input arrays, got {}",
      .options_before_inputs = true,
      .indicator_error = {Exc::Value, "Calculation error: {}", KindForm::Text},
      .batch_error = {Exc::Runtime, "Calculation error: {}", KindForm::Text},
      .deserialize_error = "Deserialization error: {}",
  };
  static constexpr bool documented_state = true;
  static constexpr const char* state_info = "CCI State - internal state for Commodity Channel Index";

  static constexpr IndicatorInfo info{
      .name = "cci",
      .full_name = "Commodity Channel Index",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"cci"},
      .optional_outputs = {"sma", "md", "typprice"},
      .display_groups = {{.id = "cci", .label = "CCI", .display_type = DisplayType::Indicator, .outputs = {"cci"}},
                         {.id = "sma_typprice",
                          .label = "Typical Price",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"sma", "typprice"}},
                         {.id = "md", .label = "Mean Deviation", .display_type = DisplayType::Indicator, .outputs = {"md"}}},
  };
  static constexpr Docs docs{
      .indicator = R"(Calculate CCI (Commodity Channel Index)

CCI is a momentum indicator that measures the variation of a security's price from its statistical mean.

Parameters:
- inputs: List of NumPy arrays [high, low, close]
- options: List containing [period]
- optional_outputs: Optional list of booleans for additional outputs [sma, md, typprice]

Returns:
- Tuple of (outputs, state) where outputs is [cci_line] + optional outputs)",
      .info = "Get CCI indicator information",
      .min_data = "Get minimum data length required for CCI calculation",
  };
};

}  // namespace

int register_cci(PyObject* parent) noexcept { return register_indicator<Cci>(parent); }

}  // namespace ovira::py
