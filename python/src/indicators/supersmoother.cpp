// The `supersmoother` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class SuperSmootherState, over the core
// SUPERSMOOTHER.
#include "binding/indicator.hpp"
#include "indicators/ehlers_filters/supersmoother.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Descriptor for register_indicator with one period option and no optional outputs;
// doc_example_bars is not set, so it comes from IndicatorDefaults.
struct SuperSmoother : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::supersmoother)
  OVIRA_CORE_BY_OPTION(ovira::supersmoother)
  static constexpr const char* id = "supersmoother";
  static constexpr const char* class_name = "SuperSmootherState";
  static constexpr const char* description =
      "The Ehlers super smoother is a two-pole low-pass filter with a sharper roll-off than a simple moving "
      "average, so it smooths a series while lagging it little.";
  // The example's option list holds only the period, 10.
  static constexpr const char* doc_example = "[10.0]";
  static constexpr bool doc_by_options = true;
  // Classed as Math yet displayed as an Overlay, since a low-pass filter's output stays on the
  // input's scale and so sits on the price chart.
  static constexpr IndicatorInfo info{
      .name = "supersmoother",
      .full_name = "Ehlers Super Smoother",
      .indicator_type = IndicatorType::Math,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"supersmoother"},
      .optional_outputs = {},
      .display_groups = {{.id = "supersmoother",
                          .label = "Ehlers Super Smoother",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"supersmoother"}}},
  };
};

}  // namespace

// Returns register_indicator<SuperSmoother>'s result unchanged; because the function is noexcept,
// an exception escaping it ends the program.
int register_supersmoother(PyObject* parent) noexcept { return register_indicator<SuperSmoother>(parent); }

}  // namespace ovira::py
