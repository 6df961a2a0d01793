// The `highpass` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class HighpassState, over the core HIGHPASS.
#include "binding/indicator.hpp"
#include "indicators/ehlers_filters/highpass.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Highpass : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::highpass)
  OVIRA_CORE_BY_OPTION(ovira::highpass)
  static constexpr const char* id = "highpass";
  static constexpr const char* class_name = "HighpassState";
  static constexpr const char* description =
      "The Ehlers high-pass filter is a one-pole recursive filter that keeps the fast part of a series and "
      "removes its trend, with the cutoff given by `period`.";
  // min_data reads the first option and ignores the rest.
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "highpass",
      .full_name = "Ehlers High Pass Filter",
      .indicator_type = IndicatorType::Math,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"highpass"},
      .optional_outputs = {},
      .display_groups = {{.id = "highpass",
                          .label = "Ehlers High Pass",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"highpass"}}},
  };
};

}  // namespace

int register_highpass(PyObject* parent) noexcept { return register_indicator<Highpass>(parent); }

}  // namespace ovira::py
