// The `typprice` submodule: indicator, info, min_data, simd_by_assets and the
// class Typprice, over the core TYPPRICE. No options, no optional outputs, no
// simd_by_options; its state carries nothing.
#include "binding/indicator.hpp"
#include "indicators/price_transforms/typprice.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Typprice : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::typprice)
  static constexpr const char* id = "typprice";
  static constexpr const char* class_name = "TyppriceState";
  static constexpr const char* description = "The typical price of a bar, the mean of its high, low and close.";
  static constexpr const char* doc_example = "[]";
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr IndicatorInfo info{
      .name = "typprice",
      .full_name = "Typical Price",
      .indicator_type = IndicatorType::Price,
      .inputs = {"high", "low", "close"},
      .options = {},
      .outputs = {"typprice"},
      .optional_outputs = {},
      .display_groups = {{.id = "typprice", .label = "TYPPRICE", .display_type = DisplayType::Overlay, .outputs = {"typprice"}}},
  };
};

}  // namespace

int register_typprice(PyObject* parent) noexcept { return register_indicator<Typprice>(parent); }

}  // namespace ovira::py
