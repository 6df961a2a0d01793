// The `marketfi` submodule: indicator, info, min_data, simd_by_assets and the
// class MarketfiState, over the core MARKETFI. MARKETFI has no options, no
// optional outputs and no simd_by_options; its state carries nothing, and
// min_data takes `_options` and reads nothing.
#include "binding/indicator.hpp"
#include "indicators/volume_pressure/marketfi.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Marketfi : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::marketfi)
  static constexpr const char* id = "marketfi";
  static constexpr const char* class_name = "MarketfiState";
  static constexpr const char* description =
      "The Market Facilitation Index measures how far price moved per unit of volume, (high - low) / volume, "
      "bar by bar; a bar without volume divides by 2^-52.";
  static constexpr const char* doc_example = "[]";
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr IndicatorInfo info{
      .name = "marketfi",
      .full_name = "Market Facilitation Index",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"high", "low", "volume"},
      .options = {},
      .outputs = {"marketfi"},
      .optional_outputs = {},
      .display_groups = {{.id = "marketfi",
                          .label = "MARKETFI",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"marketfi"}}},
  };
};

}  // namespace

int register_marketfi(PyObject* parent) noexcept { return register_indicator<Marketfi>(parent); }

}  // namespace ovira::py
