// The `volatility` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class VolatilityState, over the core VOLATILITY.
// It keeps the template's texts; only simd_by_assets has a doc body.
#include "binding/indicator.hpp"
#include "indicators/bands/volatility.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Volatility : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::volatility)
  OVIRA_CORE_BY_OPTION(ovira::volatility)
  static constexpr const char* id = "volatility";
  static constexpr const char* class_name = "VolatilityState";
  static constexpr const char* doc_name = "Annualized Historical Volatility";
  static constexpr const char* description = "Annualized Historical Volatility";
  static constexpr const char* doc_example = "[30.0]";
  static constexpr DocLines doc_lines{
      .optional_outputs = "Optional list of booleans for selecting outputs",
      .example_comment = "period=30",
  };
  static constexpr IndicatorInfo info{
      .name = "volatility",
      .full_name = "Volatility Indicator",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"volatility"},
      .optional_outputs = {},
      .display_groups = {{.id = "volatility",
                          .label = "VOLATILITY",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"volatility"}}},
  };
};

}  // namespace

int register_volatility(PyObject* parent) noexcept { return register_indicator<Volatility>(parent); }

}  // namespace ovira::py
