// The `wcprice` submodule: indicator, info, min_data, simd_by_assets and the
// class Wcprice, over the core WCPRICE. No options, no optional outputs, no
// simd_by_options; its state carries nothing.
#include "binding/indicator.hpp"
#include "indicators/price_transforms/wcprice.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Wcprice : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::wcprice)
  static constexpr const char* id = "wcprice";
  static constexpr const char* class_name = "WcpriceState";
  static constexpr const char* description = "The weighted close price of a bar, (high + low + 2 * close) / 4: the mean of high, low and close with the close counted twice.";
  static constexpr const char* doc_example = "[]";
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr IndicatorInfo info{
      .name = "wcprice",
      .full_name = "Weighted Close Price",
      .indicator_type = IndicatorType::Price,
      .inputs = {"high", "low", "close"},
      .options = {},
      .outputs = {"wcprice"},
      .optional_outputs = {},
      .display_groups = {{.id = "wcprice", .label = "WCPRICE", .display_type = DisplayType::Overlay, .outputs = {"wcprice"}}},
  };
};

}  // namespace

int register_wcprice(PyObject* parent) noexcept { return register_indicator<Wcprice>(parent); }

}  // namespace ovira::py
