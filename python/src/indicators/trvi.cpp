// The `trvi` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TrviState, over the core TRVI. min_data
// doubles the period (in float64, before the conversion) and reads only the
// first option.
#include "binding/indicator.hpp"
#include "indicators/true_range/trvi.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Trvi : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::trvi)
  OVIRA_CORE_BY_OPTION(ovira::trvi)
  static constexpr const char* id = "trvi";
  static constexpr const char* class_name = "TrviState";
  static constexpr const char* description =
      "The True Range Volatility Indicator (TRVI) measures market volatility using an EMA of the True Range "
      "normalized by a smoothing period.";
  static constexpr const char* doc_example = "[14.0]";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "trvi",
      .full_name = "True Range Volatility Indicator",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"trvi"},
      .optional_outputs = {"tr", "ema"},
      .display_groups = {{.id = "trvi",
                          .label = "True Range Volatility Indicator",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"trvi"}},
                         {.id = "tr", .label = "True Range", .display_type = DisplayType::Indicator, .outputs = {"tr", "ema"}}},
  };
};

}  // namespace

int register_trvi(PyObject* parent) noexcept { return register_indicator<Trvi>(parent); }

}  // namespace ovira::py
