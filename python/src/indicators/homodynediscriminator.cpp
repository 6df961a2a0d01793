// The `homodynediscriminator` submodule: indicator, info, min_data,
// simd_by_assets and the class HomodynediscriminatorState, over the core
// homodyne discriminator. No options, no optional outputs, no
// simd_by_options; min_data takes `_options` and reads nothing. Every
// function's doc is its text signature alone.
#include "binding/indicator.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Homodynediscriminator : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::homodynediscriminator)
  static constexpr const char* id = "homodynediscriminator";
  static constexpr const char* class_name = "HomodynediscriminatorState";
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr Docs docs{.simd_by_assets = ""};
  static constexpr IndicatorInfo info{
      .name = "homodynediscriminator",
      .full_name = "Ehlers Homodyne Discriminator",
      .indicator_type = IndicatorType::Cycle,
      .inputs = {"real"},
      .options = {},
      .outputs = {"dc_period"},
      .optional_outputs = {},
      .display_groups = {{.id = "homodynediscriminator",
                          .label = "Ehlers Homodyne Discriminator",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"dc_period"}}},
  };
};

}  // namespace

int register_homodynediscriminator(PyObject* parent) noexcept {
  return register_indicator<Homodynediscriminator>(parent);
}

}  // namespace ovira::py
