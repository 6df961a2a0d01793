// The `nvi` submodule: indicator, info, min_data, simd_by_assets and the
// class NviState, over the core NVI. NVI has no options, no optional outputs
// and no simd_by_options.
#include "binding/indicator.hpp"
#include "indicators/accumulation_volume/nvi.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Nvi : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::nvi)
  static constexpr const char* id = "nvi";
  static constexpr const char* class_name = "NviState";
  static constexpr const char* description =
      "The Negative Volume Index starts at 1000 and follows the price only on bars whose volume falls, where "
      "informed traders are thought to act.";
  static constexpr const char* doc_example = "[]";
  static constexpr IndicatorInfo info{
      .name = "nvi",
      .full_name = "Negative Volume Index",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"close", "volume"},
      .options = {},
      .outputs = {"nvi"},
      .optional_outputs = {},
      .display_groups = {{.id = "nvi", .label = "NVI", .display_type = DisplayType::Indicator, .outputs = {"nvi"}}},
  };
};

}  // namespace

int register_nvi(PyObject* parent) noexcept { return register_indicator<Nvi>(parent); }

}  // namespace ovira::py
