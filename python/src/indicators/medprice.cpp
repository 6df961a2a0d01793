// The `medprice` submodule: indicator, info, min_data, simd_by_assets and the
// class Medprice, over the core MEDPRICE. No options, no optional outputs, no
// simd_by_options; its state carries nothing.
#include "binding/indicator.hpp"
#include "indicators/price_transforms/medprice.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Medprice : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::medprice)
  static constexpr const char* id = "medprice";
  static constexpr const char* class_name = "MedpriceState";
  static constexpr const char* description = "The median price of a bar, the midpoint of its high and low.";
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr IndicatorInfo info{
      .name = "medprice",
      .full_name = "Median Price",
      .indicator_type = IndicatorType::Price,
      .inputs = {"high", "low"},
      .options = {},
      .outputs = {"medprice"},
      .optional_outputs = {},
      .display_groups = {{.id = "medprice", .label = "MEDPRICE", .display_type = DisplayType::Overlay, .outputs = {"medprice"}}},
  };
};

}  // namespace

int register_medprice(PyObject* parent) noexcept { return register_indicator<Medprice>(parent); }

}  // namespace ovira::py
