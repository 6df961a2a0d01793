// The `hilberttransform` submodule: indicator, info, min_data,
// simd_by_assets, simd_by_options and the class HilberttransformState, over
// the core Hilbert transform. Every function's doc is its text signature
// alone; the state's repr is "HilberttransformState(internal)".
#include "binding/indicator.hpp"
#include "indicators/hilbert/hilberttransform.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Hilberttransform : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::hilberttransform)
  OVIRA_CORE_BY_OPTION(ovira::hilberttransform)
  static constexpr const char* id = "hilberttransform";
  static constexpr const char* class_name = "HilberttransformState";
  static constexpr Docs docs{.simd_by_assets = ""};
  static constexpr const char* state_repr = "HilberttransformState(internal)";
  static constexpr IndicatorInfo info{
      .name = "hilberttransform",
      .full_name = "Hilbert Transform",
      .indicator_type = IndicatorType::Math,
      .inputs = {"real"},
      .options = {"ss_period", "hp_period"},
      .outputs = {"in_phase", "quadrature"},
      .optional_outputs = {"roofing", "highpass"},
      .display_groups = {{.id = "hilberttransform",
                          .label = "Hilbert Transform",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"in_phase", "quadrature", "roofing", "highpass"}}},
  };
};

}  // namespace

int register_hilberttransform(PyObject* parent) noexcept { return register_indicator<Hilberttransform>(parent); }

}  // namespace ovira::py
