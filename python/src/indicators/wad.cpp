// The `wad` submodule: indicator, info, min_data, simd_by_assets and the
// class WadState, over the core WAD. WAD has no options, no optional outputs
// and no simd_by_options; min_data takes `_options` and reads nothing.
#include "binding/indicator.hpp"
#include "indicators/volume_pressure/wad.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Wad : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::wad)
  static constexpr const char* id = "wad";
  static constexpr const char* class_name = "WadState";
  static constexpr const char* description =
      "WAD accumulates, bar by bar, how far each close moved beyond the previous close or the bar's own "
      "extreme: a rising line shows accumulation, a falling one distribution. WAD has no options (pass an "
      "empty list) and no optional outputs.";
  static constexpr const char* doc_example = "[]";
  static constexpr std::size_t doc_example_bars = 15;
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr IndicatorInfo info{
      .name = "wad",
      .full_name = "WAD Indicator",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {},
      .outputs = {"wad"},
      .optional_outputs = {},
      .display_groups = {{.id = "wad", .label = "WAD", .display_type = DisplayType::Indicator, .outputs = {"wad"}}},
  };
};

}  // namespace

int register_wad(PyObject* parent) noexcept { return register_indicator<Wad>(parent); }

}  // namespace ovira::py
