// The `ultosc` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class UltoscState, over the core ULTOSC. Its info
// record lists tr and bp among the outputs; flags 0 and 1 ask for them.
#include "binding/indicator.hpp"
#include "indicators/ultimate_elder/ultosc.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Ultosc : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::ultosc)
  OVIRA_CORE_BY_OPTION(ovira::ultosc)
  static constexpr const char* id = "ultosc";
  static constexpr const char* class_name = "UltoscState";
  static constexpr const char* description =
      "The ultimate oscillator blends the buying pressure (close minus true low) against the true range over a "
      "short, a medium and a long window, weighted 4 : 2 : 1 and scaled to 0 to 100.";
  static constexpr const char* doc_example = "[7.0, 14.0, 28.0]";
  static constexpr std::size_t doc_example_bars = 30;
  static constexpr bool optional_listed_in_outputs = true;
  static constexpr IndicatorInfo info{
      .name = "ultosc",
      .full_name = "Ultimate Oscillator",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"high", "low", "close"},
      .options = {"short_period", "medium_period", "long_period"},
      .outputs = {"ultosc", "tr", "bp"},
      .optional_outputs = {},
      .display_groups = {{.id = "ultosc", .label = "ULTOSC", .display_type = DisplayType::Indicator,
                          .outputs = {"ultosc"}},
                         {.id = "tr_bp", .label = "Buying Pressure", .display_type = DisplayType::Indicator,
                          .outputs = {"tr", "bp"}}},
  };
};

}  // namespace

int register_ultosc(PyObject* parent) noexcept { return register_indicator<Ultosc>(parent); }

}  // namespace ovira::py
