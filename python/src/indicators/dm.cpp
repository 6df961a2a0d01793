// The `dm` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class DmState, over the core DM. Its
// simd_by_assets help text is the short form.
#include "binding/indicator.hpp"
#include "indicators/directional/dm.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Dm : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::dm)
  OVIRA_CORE_BY_OPTION(ovira::dm)
  static constexpr const char* id = "dm";
  static constexpr const char* class_name = "DmState";
  static constexpr const char* doc_name = "DM";
  static constexpr DocLines doc_lines{.short_form = true};
  // Only the first option is read (the count is not tested beyond it).
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "dm",
      .full_name = "Directional Movement",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low"},
      .options = {"period"},
      .outputs = {"plus_dm", "minus_dm"},
      .optional_outputs = {},
      .display_groups = {{.id = "dm",
                          .label = "DM",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"plus_dm", "minus_dm"}}},
  };
};

}  // namespace

int register_dm(PyObject* parent) noexcept { return register_indicator<Dm>(parent); }

}  // namespace ovira::py
