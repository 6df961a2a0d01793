// The `psar` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class PsarState, over the core PSAR.
#include "binding/indicator.hpp"
#include "indicators/trend_direction/psar.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Compile-time descriptor passed as the template argument to register_indicator; every member is
// static constexpr, so no Psar object is ever built.
struct Psar : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::psar)
  OVIRA_CORE_BY_OPTION(ovira::psar)
  static constexpr const char* id = "psar";
  static constexpr const char* class_name = "PsarState";
  static constexpr bool doc_by_options = true;
  // Sets only the abbreviation and the short form; every other doc line keeps what
  // IndicatorDefaults provides.
  static constexpr DocLines doc_lines{.abbr = "PSAR", .short_form = true};
  // Names high before low and acceleration_factor before max_acceleration_factor, and puts the
  // single psar output in an overlay group on the price chart.
  static constexpr IndicatorInfo info{
      .name = "psar",
      .full_name = "Parabolic SAR",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low"},
      .options = {"acceleration_factor", "max_acceleration_factor"},
      .outputs = {"psar"},
      .optional_outputs = {},
      .display_groups = {{.id = "psar", .label = "PSAR", .display_type = DisplayType::Overlay, .outputs = {"psar"}}},
  };
};

}  // namespace

int register_psar(PyObject* parent) noexcept { return register_indicator<Psar>(parent); }

}  // namespace ovira::py
