// The `kama` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class KamaState, over the core KAMA.
#include "binding/indicator.hpp"
#include "indicators/kaufman/kama.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Compile-time settings for KAMA; unlike the option-free indicators, it adds OVIRA_CORE_BY_OPTION
// next to the core entries.
struct Kama : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::kama)
  OVIRA_CORE_BY_OPTION(ovira::kama)
  static constexpr const char* id = "kama";
  static constexpr const char* class_name = "KamaState";
  // The `period` named in the text is the single entry of info.options below.
  static constexpr const char* description =
      "Kaufman's Adaptive Moving Average smooths with a constant that slides between a fast and a slow one as "
      "the efficiency ratio of the last `period` values rises and falls.";
  // Each output has its own display group: the required kama line is drawn over price, and the
  // optional ef series goes to a separate indicator panel.
  static constexpr IndicatorInfo info{
      .name = "kama",
      .full_name = "Kaufman's Adaptive Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"kama"},
      .optional_outputs = {"ef"},
      .display_groups = {{.id = "kama", .label = "KAMA", .display_type = DisplayType::Overlay, .outputs = {"kama"}},
                         {.id = "ef",
                          .label = "Efficiency Ratio",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"ef"}}},
  };
};

}  // namespace

// Forwards the parent module to register_indicator for Kama and returns its int result as is.
int register_kama(PyObject* parent) noexcept { return register_indicator<Kama>(parent); }

}  // namespace ovira::py
