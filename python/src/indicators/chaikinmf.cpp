// The `chaikinmf` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class ChaikinmfState, over the core CHAIKINMF.
#include "binding/indicator.hpp"
#include "indicators/volume_pressure/chaikinmf.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// The trait struct for this indicator, passed as the template argument to register_indicator at
// the bottom of the file.
struct Chaikinmf : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::chaikinmf)
  OVIRA_CORE_BY_OPTION(ovira::chaikinmf)
  static constexpr const char* id = "chaikinmf";
  static constexpr const char* class_name = "ChaikinmfState";
  // The bounds of -1 to +1 follow from the text itself: each bar's close position is weighted by
  // that bar's volume and then divided by the summed volume of the same bars.
  static constexpr const char* description =
      "The Chaikin Money Flow relates where each close lies within its bar's range, weighted by the bar's "
      "volume, to the total volume of the last `period` bars: positive values show buying pressure, negative "
      "values selling pressure, between -1 and +1.";
  // Example options list for the docs, holding a single period of 3 to match the one entry in
  // info.options.
  static constexpr const char* doc_example = "[3.0]";
  static constexpr bool doc_by_options = true;
  // Four input series are listed in the order high, low, close, volume. With no optional outputs,
  // cmf is the sole output and sits in the only display group.
  static constexpr IndicatorInfo info{
      .name = "chaikinmf",
      .full_name = "Chaikin Money Flow",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"high", "low", "close", "volume"},
      .options = {"period"},
      .outputs = {"cmf"},
      .optional_outputs = {},
      .display_groups = {{.id = "cmf",
                          .label = "Chaikin Money Flow",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"cmf"}}},
  };
};

}  // namespace

// Registration is the same as for the other indicators; only the trait type differs.
int register_chaikinmf(PyObject* parent) noexcept { return register_indicator<Chaikinmf>(parent); }

}  // namespace ovira::py
