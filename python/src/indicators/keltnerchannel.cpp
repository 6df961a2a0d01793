// The `keltnerchannel` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class KeltnerChannelState, over the core Keltner
// channel. Registered and callable, but not named by list_indicators().
#include "binding/indicator.hpp"
#include "indicators/channels/keltnerchannel.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// No min_data_form or doc_lines is set here, so the IndicatorDefaults values apply to this
// indicator.
struct KeltnerChannel : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::keltnerchannel)
  OVIRA_CORE_BY_OPTION(ovira::keltnerchannel)
  static constexpr const char* id = "keltnerchannel";
  static constexpr const char* class_name = "KeltnerChannelState";
  // The display name for docs; it matches info.full_name.
  static constexpr const char* doc_name = "Keltner Channel";
  static constexpr const char* description =
      "The Keltner Channel is a trend-following indicator with an exponential moving average as its central "
      "line and upper and lower bands based on the ATR (Average True Range).";
  // The example option list follows the order of info.options: period 20, then step 2.
  static constexpr const char* doc_example = "[20.0, 2.0]";
  // The bar count paired with the example, 50, is well above the example period of 20.
  static constexpr std::size_t doc_example_bars = 50;
  static constexpr bool doc_by_options = true;
  // There are three price inputs, in high, low, close order. lower, middle and upper form one
  // overlay group, and the optional atr and tr share a separate panel whose id, atr_tr, is the
  // same one NATR uses.
  static constexpr IndicatorInfo info{
      .name = "keltnerchannel",
      .full_name = "Keltner Channel",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"high", "low", "close"},
      .options = {"period", "step"},
      .outputs = {"lower", "middle", "upper"},
      .optional_outputs = {"atr", "tr"},
      .display_groups = {{.id = "keltnerchannel",
                          .label = "Keltner Channel",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"lower", "middle", "upper"}},
                         {.id = "atr_tr",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}}},
  };
};

}  // namespace

// Forwards the parent module to register_indicator for KeltnerChannel and returns its int result
// unchanged.
int register_keltnerchannel(PyObject* parent) noexcept { return register_indicator<KeltnerChannel>(parent); }

}  // namespace ovira::py
