// The `natr` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class NatrState, over the core NATR. NatrState
// holds an ATR state: its pickle text restores an AtrState and back.
#include "binding/indicator.hpp"
#include "indicators/true_range/natr.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Natr : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::natr)
  OVIRA_CORE_BY_OPTION(ovira::natr)
  static constexpr const char* id = "natr";
  static constexpr const char* class_name = "NatrState";
  static constexpr DocLines doc_lines{.short_form = true};
  static constexpr IndicatorInfo info{
      .name = "natr",
      .full_name = "Normalized Average True Range",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"natr"},
      .optional_outputs = {"atr", "tr"},
      .display_groups = {{.id = "natr", .label = "NATR", .display_type = DisplayType::Indicator, .outputs = {"natr"}},
                         {.id = "atr_tr",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}}},
  };
};

}  // namespace

int register_natr(PyObject* parent) noexcept { return register_indicator<Natr>(parent); }

}  // namespace ovira::py
