// The `di` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class DiState, over the core DI. Its
// simd_by_assets help text is its own. DiState and DxState hold the same
// state: the text of either restores the other.
#include "binding/indicator.hpp"
#include "directional_docs.hpp"
#include "indicators/directional/di.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Di : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::di)
  OVIRA_CORE_BY_OPTION(ovira::di)
  static constexpr const char* id = "di";
  static constexpr const char* class_name = "DiState";
  // Only the first option is read (the count is not tested beyond it).
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "di",
      .full_name = "Directional Indicator",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"plus_di", "minus_di"},
      .optional_outputs = {"atr", "tr"},
      .display_groups = {{.id = "di",
                          .label = "DI",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"plus_di", "minus_di"}},
                         {.id = "atr_tr",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = OVIRA_DIRECTIONAL_ASSETS_DOC(
          "DI", "Directional Indicator",
          "The Directional Indicator (DI) calculates the positive and negative directional\n"
          "movement indicators, which are components of the ADX system. These indicators\n"
          "help identify the direction of price movement.",
          "each asset returns [plus_di, minus_di]", "DiState", "di", "[plus_di, minus_di], 6 values each"),
  };
};

}  // namespace

int register_di(PyObject* parent) noexcept { return register_indicator<Di>(parent); }

}  // namespace ovira::py
