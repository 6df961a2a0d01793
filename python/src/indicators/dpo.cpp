// The `dpo` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class DpoState, over the core DPO. Its
// simd_by_assets doc has an example and its simd_by_options doc a
// description.
#include "binding/indicator.hpp"
#include "indicators/forecast_detrended/dpo.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Dpo : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::dpo)
  OVIRA_CORE_BY_OPTION(ovira::dpo)
  static constexpr const char* id = "dpo";
  static constexpr const char* class_name = "DpoState";
  static constexpr const char* description =
      "The detrended price oscillator removes the trend from a series by comparing the value `period` / 2 + 1 "
      "steps back with the simple moving average of the last `period` values.";
  static constexpr const char* doc_example = "[20.0]";
  static constexpr std::size_t doc_example_bars = 30;
  static constexpr bool doc_by_options = true;
  static constexpr IndicatorInfo info{
      .name = "dpo",
      .full_name = "Detrended Price Oscillator",
      .indicator_type = IndicatorType::Cycle,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"dpo"},
      .optional_outputs = {"sma"},
      .display_groups = {{.id = "dpo", .label = "DPO", .display_type = DisplayType::Indicator, .outputs = {"dpo"}},
                         {.id = "sma", .label = "SMA", .display_type = DisplayType::Overlay, .outputs = {"sma"}}},
  };
};

}  // namespace

int register_dpo(PyObject* parent) noexcept { return register_indicator<Dpo>(parent); }

}  // namespace ovira::py
