// The `cybercycle` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class CybercycleState, over the core CYBERCYCLE.
// Every function and method carries its text signature only.
#include "binding/indicator.hpp"
#include "indicators/cyber_cycle/cybercycle.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Cybercycle : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::cybercycle)
  OVIRA_CORE_BY_OPTION(ovira::cybercycle)
  static constexpr const char* id = "cybercycle";
  static constexpr const char* class_name = "CybercycleState";
  // min_data reads no option: 7 for any non-empty list.
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr Docs docs{.simd_by_assets = ""};
  static constexpr IndicatorInfo info{
      .name = "cybercycle",
      .full_name = "Ehlers CyberCycle",
      .indicator_type = IndicatorType::Cycle,
      .inputs = {"real"},
      .options = {"alpha"},
      .outputs = {"cybercycle"},
      .optional_outputs = {"trigger"},
      .display_groups = {{.id = "cybercycle",
                          .label = "Ehlers Cyber Cycle",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"cybercycle", "trigger"}}},
  };
};

}  // namespace

int register_cybercycle(PyObject* parent) noexcept { return register_indicator<Cybercycle>(parent); }

}  // namespace ovira::py
