// The `ccfisher` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class CcfisherState, over the core cyber cycle
// Fisher. Every function carries its text signature alone.
#include "binding/indicator.hpp"
#include "indicators/cc_fisher/ccfisher.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Ccfisher has no code of its own, only static constexpr traits that add to or override those
// inherited from IndicatorDefaults. The struct is passed as the template argument to
// register_indicator at the bottom of the file.
struct Ccfisher : IndicatorDefaults {
  // Both macros take ovira::ccfisher, so every generated entry point reaches the same core
  // functions.
  OVIRA_CORE_ENTRIES(ovira::ccfisher)
  OVIRA_CORE_BY_OPTION(ovira::ccfisher)
  static constexpr const char* id = "ccfisher";
  // The state class gets its own Python name, written differently from id.
  static constexpr const char* class_name = "CcfisherState";
  // One input and one option, alpha. The five outputs fall into four display groups: fisher and
  // signal share one group, and each optional output has a group of its own, so every output
  // appears in exactly one group.
  static constexpr IndicatorInfo info{
      .name = "ccfisher",
      .full_name = "Cyber Cycle Fisher",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"real"},
      .options = {"alpha"},
      .outputs = {"fisher", "signal"},
      .optional_outputs = {"trendmode", "cycle", "peak"},
      .display_groups = {{.id = "ccfisher",
                          .label = "Ehlers CyberCycle Fisher",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"fisher", "signal"}},
                         {.id = "ccfisher_trendmode",
                          .label = "CCFisher TrendMode",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"trendmode"}},
                         {.id = "ccfisher_cycle",
                          .label = "CCFisher CyberCycle",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"cycle"}},
                         {.id = "ccfisher_peak",
                          .label = "CCFisher Peak",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"peak"}}},
  };
  // Only the simd_by_assets doc text is replaced, with an empty string; the other doc fields keep
  // their defaults.
  static constexpr Docs docs{.simd_by_assets = ""};
};

}  // namespace

// Returns the int from register_indicator unchanged. Being noexcept, any failure has to come back
// through that value, since a thrown exception would end the process.
int register_ccfisher(PyObject* parent) noexcept { return register_indicator<Ccfisher>(parent); }

}  // namespace ovira::py
