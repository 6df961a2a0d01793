// The `willr` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class WillrState, over the core WILLR.
#include "binding/indicator.hpp"
#include "indicators/window_range/willr.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Willr : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::willr)
  OVIRA_CORE_BY_OPTION(ovira::willr)
  static constexpr const char* id = "willr";
  static constexpr const char* class_name = "WillrState";
  // Worked from the description: with a highest high of 12, a lowest low of 10 and a close of
  // 11.5, the close sits a quarter of the way down from the high, giving 25; a close of 10 gives
  // 100.
  static constexpr const char* description =
      "Williams %R places each close in the range between the highest high and the lowest low of the last "
      "`period` bars, from 0 at the highest high to 100 at the lowest low.";
  // The single option is the period, 14.
  static constexpr const char* doc_example = "[14.0]";
  // The optional min and max, in flag order, go in an Overlay group, while willr itself sits in an
  // Indicator group.
  static constexpr IndicatorInfo info{
      .name = "willr",
      .full_name = "Williams %R",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"willr"},
      .optional_outputs = {"min", "max"},
      .display_groups = {{.id = "willr", .label = "WILLR", .display_type = DisplayType::Indicator, .outputs = {"willr"}},
                         {.id = "min_max",
                          .label = "Min & Max",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"min", "max"}}},
  };
};

}  // namespace

int register_willr(PyObject* parent) noexcept { return register_indicator<Willr>(parent); }

}  // namespace ovira::py
