// The `obv` submodule: indicator, info, min_data, simd_by_assets and the
// class ObvState, over the core OBV. OBV has no options, no optional outputs
// and no simd_by_options; min_data takes `_options` and reads nothing.
#include "binding/indicator.hpp"
#include "indicators/accumulation_volume/obv.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Obv : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::obv)
  static constexpr const char* id = "obv";
  static constexpr const char* class_name = "ObvState";
  static constexpr const char* description =
      "On-Balance Volume adds the volume of every bar that closes higher than the one before and subtracts the "
      "volume of every bar that closes lower, so that volume leads price.";
  static constexpr const char* doc_example = "[]";
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr IndicatorInfo info{
      .name = "obv",
      .full_name = "On-Balance Volume",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"close", "volume"},
      .options = {},
      .outputs = {"obv"},
      .optional_outputs = {},
      .display_groups = {{.id = "obv", .label = "OBV", .display_type = DisplayType::Indicator, .outputs = {"obv"}}},
  };
};

}  // namespace

int register_obv(PyObject* parent) noexcept { return register_indicator<Obv>(parent); }

}  // namespace ovira::py
