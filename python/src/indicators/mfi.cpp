// The `mfi` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MfiState, over the core MFI.
#include "binding/indicator.hpp"
#include "indicators/volume_flow/mfi.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Mfi : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::mfi)
  OVIRA_CORE_BY_OPTION(ovira::mfi)
  static constexpr const char* id = "mfi";
  static constexpr const char* class_name = "MfiState";
  // This is set alongside OVIRA_CORE_BY_OPTION above, which brings in the per-option core entry.
  static constexpr bool doc_by_options = true;
  static constexpr const char* description =
      "MFI is a momentum indicator that uses price and volume to spot overbought and oversold conditions.";
  // The example's single option is period 14, the only entry of info.options.
  static constexpr const char* doc_example = "[14.0]";
  // 15 example bars, one more than the example period of 14.
  static constexpr std::size_t doc_example_bars = 15;
  // There are four inputs, in high, low, close, volume order. mfi gets its own indicator panel,
  // while the optional typprice is drawn over price.
  static constexpr IndicatorInfo info{
      .name = "mfi",
      .full_name = "Money Flow Index",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"high", "low", "close", "volume"},
      .options = {"period"},
      .outputs = {"mfi"},
      .optional_outputs = {"typprice"},
      .display_groups = {{.id = "mfi", .label = "MFI", .display_type = DisplayType::Indicator, .outputs = {"mfi"}},
                         {.id = "typprice",
                          .label = "Typical Price",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"typprice"}}},
  };
};

}  // namespace

// Forwards the parent module to register_indicator for Mfi and returns its int result unchanged.
int register_mfi(PyObject* parent) noexcept { return register_indicator<Mfi>(parent); }

}  // namespace ovira::py
