// The `roc` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class RocState, over the core ROC (optional output
// mom).
#include "binding/indicator.hpp"
#include "indicators/simple_momentum/roc.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Descriptor whose info adds the optional output mom beside the required roc, each with a display
// group of its own.
struct Roc : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::roc)
  OVIRA_CORE_BY_OPTION(ovira::roc)
  static constexpr const char* id = "roc";
  static constexpr const char* class_name = "RocState";
  // Worked example of the stated formula: with period 5, real[t] = 110 and real[t - 5] = 100, roc
  // is (110 - 100) / 100 = 0.1, a plain ratio and not a percentage.
  static constexpr const char* description =
      "The Rate of Change is a momentum indicator that relates the current price to the price a period earlier, as "
      "a plain ratio: (real[t] - real[t - period]) / real[t - period].";
  // The example's single option is the period, 5, run over 20 bars.
  static constexpr const char* doc_example = "[5.0]";
  static constexpr std::size_t doc_example_bars = 20;
  static constexpr bool doc_by_options = true;
  // Each of the two display groups holds exactly one output, so roc and mom are drawn as separate
  // indicators.
  static constexpr IndicatorInfo info{
      .name = "roc",
      .full_name = "Rate of Change",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"roc"},
      .optional_outputs = {"mom"},
      .display_groups = {{.id = "roc", .label = "ROC", .display_type = DisplayType::Indicator, .outputs = {"roc"}},
                         {.id = "mom",
                          .label = "Momentum",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"mom"}}},
  };
};

}  // namespace

int register_roc(PyObject* parent) noexcept { return register_indicator<Roc>(parent); }

}  // namespace ovira::py
