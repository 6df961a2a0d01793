// The `roofingfilter` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class RoofingfilterState, over the core
// ROOFINGFILTER.
#include "binding/indicator.hpp"
#include "indicators/ehlers_filters/roofingfilter.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Descriptor with two period options and the optional highpass output; doc_example_bars is not set
// here, so it comes from IndicatorDefaults.
struct Roofingfilter : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::roofingfilter)
  OVIRA_CORE_BY_OPTION(ovira::roofingfilter)
  static constexpr const char* id = "roofingfilter";
  static constexpr const char* class_name = "RoofingfilterState";
  // The high-pass stage runs first and the super smoother second, so highpass is the intermediate
  // series that roofing then smooths.
  static constexpr const char* description =
      "The Ehlers roofing filter runs the super smoother (period `ss_period`) over the output of a high-pass "
      "filter (period `hp_period`), keeping the cycles between the two periods.";
  // Values follow the options order: ss_period 10 and hp_period 48, so the kept cycles lie between
  // periods 10 and 48.
  static constexpr const char* doc_example = "[10.0, 48.0]";
  static constexpr bool doc_by_options = true;
  // The single display group holds both roofing and the optional highpass, so the two lines share
  // one indicator view.
  static constexpr IndicatorInfo info{
      .name = "roofingfilter",
      .full_name = "Ehlers Roofing Filter",
      .indicator_type = IndicatorType::Math,
      .inputs = {"real"},
      .options = {"ss_period", "hp_period"},
      .outputs = {"roofing"},
      .optional_outputs = {"highpass"},
      .display_groups = {{.id = "roofing",
                          .label = "Ehlers Roofing Filter",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"roofing", "highpass"}}},
  };
};

}  // namespace

int register_roofingfilter(PyObject* parent) noexcept { return register_indicator<Roofingfilter>(parent); }

}  // namespace ovira::py
