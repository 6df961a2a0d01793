// The `pvi` submodule: indicator, info, min_data, simd_by_assets and the
// class PviState, over the core PVI. No options, no optional outputs and no
// simd_by_options.
#include "binding/indicator.hpp"
#include "indicators/volume_flow/pvi.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Pvi : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::pvi)
  static constexpr const char* id = "pvi";
  static constexpr const char* class_name = "PviState";
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr const char* description =
      "The positive volume index accumulates price-change contributions only on bars where volume rises and has "
      "no configurable options.";
  static constexpr const char* doc_example = "[]";
  static constexpr std::size_t doc_example_bars = 15;
  static constexpr IndicatorInfo info{
      .name = "pvi",
      .full_name = "Positive Volume Index",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"close", "volume"},
      .options = {},
      .outputs = {"pvi"},
      .optional_outputs = {},
      .display_groups = {{.id = "pvi", .label = "PVI", .display_type = DisplayType::Indicator, .outputs = {"pvi"}}},
  };
};

}  // namespace

int register_pvi(PyObject* parent) noexcept { return register_indicator<Pvi>(parent); }

}  // namespace ovira::py
