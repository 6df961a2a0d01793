// The `msw` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MswState, over the core MSW. Its
// simd_by_assets help text is the short form.
#include "binding/indicator.hpp"
#include "indicators/sine_wave/msw.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Msw : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::msw)
  OVIRA_CORE_BY_OPTION(ovira::msw)
  static constexpr const char* id = "msw";
  static constexpr const char* class_name = "MswState";
  static constexpr DocLines doc_lines{.short_form = true};
  static constexpr IndicatorInfo info{
      .name = "msw",
      .full_name = "Mesa Sine Wave",
      .indicator_type = IndicatorType::Cycle,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"msw_sine", "msw_lead"},
      .optional_outputs = {},
      .display_groups = {{.id = "msw",
                          .label = "MSW",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"msw_sine", "msw_lead"}}},
  };
};

}  // namespace

int register_msw(PyObject* parent) noexcept { return register_indicator<Msw>(parent); }

}  // namespace ovira::py
