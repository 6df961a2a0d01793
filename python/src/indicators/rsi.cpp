// The `rsi` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class RsiState, over the core RSI. It keeps the
// template's texts.
#include "binding/indicator.hpp"
#include "indicators/rsi_cci/rsi.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Rsi : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::rsi)
  OVIRA_CORE_BY_OPTION(ovira::rsi)
  static constexpr const char* id = "rsi";
  static constexpr const char* class_name = "RsiState";
  static constexpr const char* description =
      "RSI is a momentum oscillator between 0 and 100 that compares the size of recent gains with the size of "
      "recent losses.";
  static constexpr const char* doc_example = "[14.0]";
  static constexpr std::size_t doc_example_bars = 20;
  static constexpr bool doc_by_options = true;
  static constexpr IndicatorInfo info{
      .name = "rsi",
      .full_name = "Relative Strength Index",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"rsi"},
      .optional_outputs = {},
      .display_groups = {{.id = "rsi", .label = "RSI", .display_type = DisplayType::Indicator, .outputs = {"rsi"}}},
  };
};

}  // namespace

int register_rsi(PyObject* parent) noexcept { return register_indicator<Rsi>(parent); }

}  // namespace ovira::py
