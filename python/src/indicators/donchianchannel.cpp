// The `donchianchannel` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class DonchianChannelState, over the core Donchian
// channel. `optional_outputs` is checked like every argument and changes
// nothing (the channel has no optional output).
#include "binding/indicator.hpp"
#include "indicators/window_range/donchianchannel.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct DonchianChannel : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::donchianchannel)
  OVIRA_CORE_BY_OPTION(ovira::donchianchannel)
  static constexpr const char* id = "donchianchannel";
  static constexpr const char* class_name = "DonchianChannelState";
  static constexpr bool doc_by_options = true;
  static constexpr const char* description =
      "The Donchian channel gives the lowest low and the highest high of the last `period` bars and the point "
      "halfway between them.";
  static constexpr const char* doc_example = "[5.0]";
  static constexpr std::size_t doc_example_bars = 15;
  static constexpr DocLines doc_lines{
      .outputs = "Vector of DONCHIANCHANNEL results for each asset (each asset returns [lower, middle, upper])",
  };
  static constexpr IndicatorInfo info{
      .name = "donchianchannel",
      .full_name = "Donchian Channel",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low"},
      .options = {"period"},
      .outputs = {"lower", "middle", "upper"},
      .optional_outputs = {},
      .display_groups = {{.id = "donchianchannel",
                          .label = "Donchian Channel",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"lower", "middle", "upper"}}},
  };
};

}  // namespace

int register_donchianchannel(PyObject* parent) noexcept { return register_indicator<DonchianChannel>(parent); }

}  // namespace ovira::py
