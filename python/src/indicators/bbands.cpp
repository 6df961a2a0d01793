// The `bbands` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class BbandsState, over the core BBANDS. BBANDS
// keeps texts of its own: its input-count and calculation messages (the
// latter carry the error kind's sentence), its indicator refuses bad option
// values before reading any array, its pickling message, and BbandsState has
// a class doc, get_info and a repr.
#include <span>

#include "binding/indicator.hpp"
#include "common/count.hpp"
#include "indicators/bands/bbands.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Bbands : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::bbands)
  OVIRA_CORE_BY_OPTION(ovira::bbands)
  static constexpr const char* id = "bbands";
  static constexpr const char* class_name = "BbandsState";
  static constexpr const char* doc_name = "BBANDS";
  static constexpr DocLines doc_lines{.short_form = true};
  static constexpr Texts texts{
      .input_count = "BBANDS requires {} input arrays, got {}",
      .indicator_error = {Exc::Runtime, "BBANDS calculation error: {}", KindForm::Text},
      .batch_error = {Exc::Runtime, "Calculation error: {}", KindForm::Text},
      .deserialize_error = "Deserialization error: {}",
  };
  static constexpr const char* state_doc = "Bollinger Bands State wrapper for Python";
  static constexpr bool documented_state = true;
  static constexpr const char* state_info = "Bollinger Bands State - internal state for Bollinger Bands";
  static constexpr const char* state_repr = "BbandsState(internal)";

  // NaN fails both comparisons; an infinity is refused like them, as every
  // non-finite option is.
  static Err check_options(std::span<const double> o) {
    if (!(o[0] >= 1.0) || !(o[1] > 0.0) || !options_finite(o))
      return value_error("Invalid options: period >= 1, std_dev > 0");
    return {};
  }

  static constexpr IndicatorInfo info{
      .name = "bbands",
      .full_name = "Bollinger Bands",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"real"},
      .options = {"period", "std_dev"},
      .outputs = {"bbands_lower", "bbands_middle", "bbands_upper"},
      .optional_outputs = {},
      .display_groups = {{.id = "bbands",
                          .label = "BBANDS",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"bbands_lower", "bbands_middle", "bbands_upper"}}},
  };
  static constexpr Docs docs{
      .indicator = R"(Bollinger Bands - returns (outputs, state) tuple, the pair the core function returns

Core form: indicator(inputs: 1 float64 series, options: [period, std_dev], optional_outputs: list of bool or None)

Args:
    inputs: Array of input arrays (for BBANDS: just one array of real values)
    options: Array of options (for BBANDS: [period, std_dev])
    optional_outputs: Optional array of booleans for selecting outputs (None for all)

Returns:
    Tuple of (outputs, state) where:
    - outputs: List of arrays (BBANDS has 3 outputs: [lower_band, middle_band, upper_band])
    - state: BbandsState for continuing calculations

Example:
    >>> import numpy as np
    >>> import ovira as ov; indicator = ov.indicators.bbands.indicator
    >>> real = np.array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], dtype=np.float64)
    >>> real = np.concatenate([real, real + 10.0, real + 20.0])  # BBANDS(20) needs 21 bars: 20 more
    >>> inputs = [real]  # BBANDS takes 1 input array
    >>> options = [20.0, 2.0]  # period=20, std_dev=2
    >>> outputs, state = indicator(inputs, options, None)
    >>> print(len(outputs))  # 3 outputs: lower_band, middle_band, upper_band)",
      .info = "Get BBANDS info",
      .min_data = "Get minimum data required",
      .batch_indicator = R"(Continue calculation with new data

Args:
    inputs: Array of input arrays (for BBANDS: just one array of real values)

Returns:
    List of output arrays (for BBANDS: [lower_band, middle_band, upper_band]))",
  };
};

}  // namespace

int register_bbands(PyObject* parent) noexcept { return register_indicator<Bbands>(parent); }

}  // namespace ovira::py
