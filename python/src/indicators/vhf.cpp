// The `vhf` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class VhfState, over the core VHF. min_data reads
// the first option and ignores the rest (only an empty list is refused).
#include "binding/indicator.hpp"
#include "indicators/vertical_horizontal/vhf.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Vhf : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::vhf)
  OVIRA_CORE_BY_OPTION(ovira::vhf)
  static constexpr const char* id = "vhf";
  static constexpr const char* class_name = "VhfState";
  static constexpr const char* doc_name = "Vertical Horizontal Filter";
  static constexpr const char* doc_example = "[14.0]";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* description =
      "The vertical horizontal filter divides the range of the last `period` values by the sum of the last "
      "`period` one-bar changes: high values mark a trending market, low values a market moving sideways.";
  static constexpr IndicatorInfo info{
      .name = "vhf",
      .full_name = "Vertical Horizontal Filter",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"vhf"},
      .optional_outputs = {},
      .display_groups = {{.id = "vhf", .label = "VHF", .display_type = DisplayType::Indicator, .outputs = {"vhf"}}},
  };
};

}  // namespace

int register_vhf(PyObject* parent) noexcept { return register_indicator<Vhf>(parent); }

}  // namespace ovira::py
