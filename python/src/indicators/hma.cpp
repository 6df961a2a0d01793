// The `hma` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class HmaState, over the core HMA.
#include "binding/indicator.hpp"
#include "indicators/hull_volume/hma.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Hma : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::hma)
  OVIRA_CORE_BY_OPTION(ovira::hma)
  static constexpr const char* id = "hma";
  static constexpr const char* class_name = "HmaState";
  static constexpr const char* doc_name = "HMA";
  static constexpr DocLines doc_lines{.short_form = true};
  // min_data reads the first option and ignores the rest.
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "hma",
      .full_name = "Hull Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"hma"},
      .optional_outputs = {},
      .display_groups = {{.id = "hma", .label = "HMA", .display_type = DisplayType::Overlay, .outputs = {"hma"}}},
  };
};

}  // namespace

int register_hma(PyObject* parent) noexcept { return register_indicator<Hma>(parent); }

}  // namespace ovira::py
