// The `vortex` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class VortexState, over the core Vortex.
#include "binding/indicator.hpp"
#include "indicators/trend_direction/vortex.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Sets more documentation members than most of these structs: doc_name, a bar count for the
// sample, doc_by_options and a full DocLines record.
struct Vortex : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::vortex)
  OVIRA_CORE_BY_OPTION(ovira::vortex)
  static constexpr const char* id = "vortex";
  static constexpr const char* class_name = "VortexState";
  static constexpr const char* doc_name = "Vortex Indicator";
  // Period 14 is paired with a 15-bar sample, one bar more than the period; example_comment
  // "Period = 14" restates the same option.
  static constexpr const char* doc_example = "[14.0]";
  static constexpr std::size_t doc_example_bars = 15;
  // Set true as in tsf, whose header credits simd_by_options with a description.
  static constexpr bool doc_by_options = true;
  // The outputs text matches info: two fixed outputs, vi_up and vi_down, then the single optional
  // tr; abbr repeats full_name.
  static constexpr DocLines doc_lines{
      .abbr = "Vortex",
      .description = "The Vortex Indicator consists of two oscillators that capture positive and\n"
                     "negative trend movement. It uses true range and directional movement to\n"
                     "identify trend direction and strength.",
      .options = "Vector containing [period] for the Vortex calculation",
      .optional_outputs = "Optional list of booleans for additional outputs [tr]",
      .outputs = "Vector of Vortex results for each asset ([vi_up, vi_down] + optional [tr])",
      .example_comment = "Period = 14",
  };
  // vi_up and vi_down share one Indicator group; tr gets a group whose id "tr" and label "True
  // Range" match those of trvi's tr group.
  static constexpr IndicatorInfo info{
      .name = "vortex",
      .full_name = "Vortex",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"vi_up", "vi_down"},
      .optional_outputs = {"tr"},
      .display_groups = {{.id = "vortex",
                          .label = "Vortex",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"vi_up", "vi_down"}},
                         {.id = "tr", .label = "True Range", .display_type = DisplayType::Indicator, .outputs = {"tr"}}},
  };
};

}  // namespace

int register_vortex(PyObject* parent) noexcept { return register_indicator<Vortex>(parent); }

}  // namespace ovira::py
