// The `vidya` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class VidyaState, over the core VIDYA. min_data
// needs at least the three options and reads the long period.
#include "binding/indicator.hpp"
#include "indicators/chande/vidya.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Read only through register_indicator<Vidya> below; the members declared here hide same-named
// ones from IndicatorDefaults.
struct Vidya : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::vidya)
  OVIRA_CORE_BY_OPTION(ovira::vidya)
  static constexpr const char* id = "vidya";
  static constexpr const char* class_name = "VidyaState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  // With short_period 5 and long_period 20, alpha 0.2 is scaled each bar by the ratio of the 5-bar
  // to the 20-bar standard deviation, so where the two deviations are equal the factor stays 0.2.
  static constexpr const char* description =
      "The Variable Index Dynamic Average is an exponential average whose factor `alpha` is scaled at every bar "
      "by the standard deviation of the last `short_period` values over that of the last `long_period` values.";
  // The values map in options order to short_period 5, long_period 20 and alpha 0.2, so min_data,
  // which reads the long period, works from 20.
  static constexpr const char* doc_example = "[5.0, 20.0, 0.2]";
  // The four optional outputs follow the flag order short_sma, long_sma, short_stddev,
  // long_stddev; the SMAs share vidya's Overlay type, while the two deviations get a separate
  // Indicator group.
  static constexpr IndicatorInfo info{
      .name = "vidya",
      .full_name = "Variable Index Dynamic Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"short_period", "long_period", "alpha"},
      .outputs = {"vidya"},
      .optional_outputs = {"short_sma", "long_sma", "short_stddev", "long_stddev"},
      .display_groups = {{.id = "vidya", .label = "VIDYA", .display_type = DisplayType::Overlay, .outputs = {"vidya"}},
                         {.id = "short_sma_long_sma",
                          .label = "SMAs",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"short_sma", "long_sma"}},
                         {.id = "short_stddev_long_stddev",
                          .label = "Standard Deviation",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"short_stddev", "long_stddev"}}},
  };
};

}  // namespace

int register_vidya(PyObject* parent) noexcept { return register_indicator<Vidya>(parent); }

}  // namespace ovira::py
