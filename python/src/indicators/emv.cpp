// The `emv` submodule: indicator, info, min_data, simd_by_assets and the
// class EmvState, over the core EMV. No options and no simd_by_options.
#include "binding/indicator.hpp"
#include "indicators/volume_flow/emv.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Unlike the option-taking structs, Emv leaves out OVIRA_CORE_BY_OPTION and binds only the core
// entries.
struct Emv : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::emv)
  static constexpr const char* id = "emv";
  static constexpr const char* class_name = "EmvState";
  // Ignored fits info.options being empty: there is no period for min_data to read.
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr const char* description =
      "Ease of movement relates the move of each bar's midpoint to the bar's range and volume.";
  // The example passes an empty options list, since the indicator takes none, and builds 20 bars
  // per asset.
  static constexpr const char* doc_example = "[]";
  static constexpr std::size_t doc_example_bars = 20;
  // The three inputs come in the order high, low, volume. medprice, when requested, is drawn as an
  // overlay, while emv uses DisplayType::Indicator.
  static constexpr IndicatorInfo info{
      .name = "emv",
      .full_name = "Ease of Movement",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"high", "low", "volume"},
      .options = {},
      .outputs = {"emv"},
      .optional_outputs = {"medprice"},
      .display_groups = {{.id = "emv", .label = "EMV", .display_type = DisplayType::Indicator, .outputs = {"emv"}},
                         {.id = "medprice",
                          .label = "Median Price",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"medprice"}}},
  };
};

}  // namespace

// Builds the `emv` submodule from Emv under parent and returns the int that register_indicator
// gives back.
int register_emv(PyObject* parent) noexcept { return register_indicator<Emv>(parent); }

}  // namespace ovira::py
