// The `vwma` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class VwmaState, over the core VWMA.
#include "binding/indicator.hpp"
#include "indicators/hull_volume/vwma.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Vwma : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::vwma)
  OVIRA_CORE_BY_OPTION(ovira::vwma)
  static constexpr const char* id = "vwma";
  static constexpr const char* class_name = "VwmaState";
  static constexpr const char* doc_name = "Volume Weighted Moving Average";
  static constexpr const char* description = "Volume Weighted Moving Average";
  static constexpr DocLines doc_lines{.optional_outputs = "Optional list of booleans for selecting outputs"};
  static constexpr const char* doc_example = "[20.0]";
  // min_data reads the first option and ignores the rest.
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "vwma",
      .full_name = "Volume Weighted Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"close", "volume"},
      .options = {"period"},
      .outputs = {"vwma"},
      .optional_outputs = {},
      .display_groups = {{.id = "vwma", .label = "VWMA", .display_type = DisplayType::Overlay, .outputs = {"vwma"}}},
  };
};

}  // namespace

int register_vwma(PyObject* parent) noexcept { return register_indicator<Vwma>(parent); }

}  // namespace ovira::py
