// The `macd` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MacdState, over the core MACD. Every
// function reads the optional-output flags in the order of info(): flag 0
// asks for "short_ema", flag 1 for "long_ema".
#include "binding/indicator.hpp"
#include "indicators/ma_oscillators/macd.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Macd : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::macd)
  OVIRA_CORE_BY_OPTION(ovira::macd)
  static constexpr const char* id = "macd";
  static constexpr const char* class_name = "MacdState";
  // min_data reads the long and signal periods and ignores further values.
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "macd",
      .full_name = "Moving Average Convergence Divergence",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"short_period", "long_period", "signal_period"},
      .outputs = {"macd_line", "signal_line", "histogram"},
      .optional_outputs = {"short_ema", "long_ema"},
      .display_groups = {{.id = "macd",
                          .label = "MACD",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"macd_line", "signal_line", "histogram"}},
                         {.id = "short_ema_long_ema",
                          .label = "EMAs",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"short_ema", "long_ema"}}},
  };
};

}  // namespace

int register_macd(PyObject* parent) noexcept { return register_indicator<Macd>(parent); }

}  // namespace ovira::py
