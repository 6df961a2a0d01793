// The `avgprice` submodule: indicator, info, min_data, simd_by_assets and the
// class Avgprice, over the core AVGPRICE. No options, no optional outputs, no
// simd_by_options; its state carries nothing.
#include "binding/indicator.hpp"
#include "indicators/price_transforms/avgprice.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Avgprice : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::avgprice)
  static constexpr const char* id = "avgprice";
  static constexpr const char* class_name = "AvgpriceState";
  static constexpr const char* description = "The average price of a bar, the mean of its open, high, low and close.";
  static constexpr const char* doc_example = "[]";
  static constexpr IndicatorInfo info{
      .name = "avgprice",
      .full_name = "Average Price",
      .indicator_type = IndicatorType::Price,
      .inputs = {"open", "high", "low", "close"},
      .options = {},
      .outputs = {"avgprice"},
      .optional_outputs = {},
      .display_groups = {{.id = "avgprice", .label = "AVGPRICE", .display_type = DisplayType::Overlay, .outputs = {"avgprice"}}},
  };
};

}  // namespace

int register_avgprice(PyObject* parent) noexcept { return register_indicator<Avgprice>(parent); }

}  // namespace ovira::py
