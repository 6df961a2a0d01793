// The `sma` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class SmaState, over the core SMA.
#include "binding/indicator.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Descriptor for register_indicator; SMA is classed as Trend and drawn as an overlay, since a mean
// keeps the input's scale.
struct Sma : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::sma)
  OVIRA_CORE_BY_OPTION(ovira::sma)
  static constexpr const char* id = "sma";
  static constexpr const char* class_name = "SmaState";
  // Worked example: with period 5 and last values 1, 2, 3, 4 and 5, the mean is 15 / 5 = 3.
  static constexpr const char* description =
      "The Simple Moving Average is the arithmetic mean of the last `period` values.";
  // The docs example uses period 5 over 15 bars.
  static constexpr const char* doc_example = "[5.0]";
  static constexpr std::size_t doc_example_bars = 15;
  static constexpr bool doc_by_options = true;
  static constexpr IndicatorInfo info{
      .name = "sma",
      .full_name = "Simple Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"sma"},
      .optional_outputs = {},
      .display_groups = {{.id = "sma", .label = "SMA", .display_type = DisplayType::Overlay, .outputs = {"sma"}}},
  };
};

}  // namespace

// Returns whatever register_indicator<Sma> returns; because the function is noexcept, an exception
// escaping it ends the program.
int register_sma(PyObject* parent) noexcept { return register_indicator<Sma>(parent); }

}  // namespace ovira::py
