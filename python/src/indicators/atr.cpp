// The `atr` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class AtrState, over the core ATR. ATR keeps texts
// of its own: its input-count and calculation messages carry the error kind's
// sentence, its indicator refuses a period below 1 before reading any array,
// and AtrState has a class doc, get_info and a repr.
#include <span>

#include "binding/indicator.hpp"
#include "common/count.hpp"
#include "indicators/true_range/atr.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Atr : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::atr)
  OVIRA_CORE_BY_OPTION(ovira::atr)
  static constexpr const char* id = "atr";
  static constexpr const char* class_name = "AtrState";
  static constexpr const char* doc_name = "ATR";
  static constexpr DocLines doc_lines{.short_form = true};
  // Only the first option is read (the count is not tested beyond it).
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr Texts texts{
      .input_count = "ATR requires {} input arrays, got {}",
      .indicator_error = {Exc::Runtime, "ATR calculation error: {}", KindForm::Text},
      .batch_error = {Exc::Runtime, "Calculation error: {}", KindForm::Text},
      .deserialize_error = "Deserialization error: {}",
  };
  static constexpr bool documented_state = true;
  static constexpr const char* state_info = "ATR State - internal state for Average True Range";
  static constexpr const char* state_repr = "AtrState(internal)";

  // A NaN period is refused here too: it is not a period of at least 1; nor
  // is an infinite one, as every non-finite option is refused.
  static Err check_options(std::span<const double> o) {
    if (!(o[0] >= 1.0) || !options_finite(o)) return value_error("Period must be >= 1");
    return {};
  }

  static constexpr IndicatorInfo info{
      .name = "atr",
      .full_name = "Average True Range",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"atr"},
      .optional_outputs = {"tr"},
      .display_groups = {{.id = "atr_tr",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}}},
  };
  static constexpr Docs docs{
      .indicator = R"(Average True Range - returns (outputs, state) tuple
The tuple holds the output arrays and the final state of the core computation.
Core form: indicator(inputs: 3 float64 series, options: [period], optional_outputs: list of bool or None)

Args:
    inputs: Array of input arrays (for ATR: [high, low, close] arrays)
    options: Array of options (for ATR: just the period)
    optional_outputs: Optional array of booleans for selecting outputs (None for all)

Returns:
    Tuple of (outputs, state) where:
    - outputs: List of arrays (ATR has 1-2 outputs: [atr] or [atr, tr])
    - state: AtrState for continuing calculations

Example:
    >>> import numpy as np
    >>> import ovira as ov
    >>> high = np.array([10.5, 10.8, 11.2, 11.0, 11.4, 11.9, 11.7, 12.1, 12.4, 12.2,
    ...                  12.6, 12.9, 12.7, 13.1, 13.4, 13.2], dtype=np.float64)
    >>> low = np.array([10.0, 10.2, 10.6, 10.5, 10.8, 11.3, 11.1, 11.5, 11.8, 11.7,
    ...                 12.0, 12.3, 12.1, 12.5, 12.8, 12.6], dtype=np.float64)
    >>> close = np.array([10.3, 10.6, 11.0, 10.7, 11.2, 11.6, 11.4, 11.9, 12.1, 12.0,
    ...                   12.4, 12.6, 12.4, 12.9, 13.2, 12.9], dtype=np.float64)
    >>> outputs, state = ov.indicators.atr.indicator(
    ...     [high, low, close],  # ATR takes 3 input arrays
    ...     [14.0],  # period = 14
    ...     None)
    >>> print(outputs[0])  # ATR values)",
      .info = "Get ATR info",
      .min_data = "Get minimum data required",
      .batch_indicator = R"(Continue calculation with new data

Args:
    inputs: Array of input arrays (for ATR: [high, low, close] arrays)

Returns:
    List of output arrays (for ATR: [atr] or [atr, tr] if optional outputs enabled))",
  };
};

}  // namespace

int register_atr(PyObject* parent) noexcept { return register_indicator<Atr>(parent); }

}  // namespace ovira::py
