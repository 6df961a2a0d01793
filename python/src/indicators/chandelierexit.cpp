// The `chandelierexit` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class ChandelierExitState, over the core Chandelier
// exit. Registered and callable, but not named by list_indicators(). Its state
// class has a class doc, get_info and a repr of its own.
#include "binding/indicator.hpp"
#include "indicators/channels/chandelierexit.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Besides the usual traits, this struct sets state_doc, state_info and state_repr, giving its
// state class the class doc, get_info and repr that ccfisher, chaikinmf, cmo and cvi leave at
// their defaults.
struct ChandelierExit : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::chandelierexit)
  OVIRA_CORE_BY_OPTION(ovira::chandelierexit)
  static constexpr const char* id = "chandelierexit";
  // The class name has a capital E that the id lacks, so the id and the class name are kept as
  // separate strings rather than derived from one another.
  static constexpr const char* class_name = "ChandelierExitState";
  // doc_name supplies the spaced display name for the generated docs, apart from id.
  static constexpr const char* doc_name = "Chandelier Exit";
  static constexpr const char* description =
      "The Chandelier Exit places trailing stops a multiple of the ATR (Average True Range) below the highest "
      "high and above the lowest low of the last `period` bars.";
  static constexpr bool doc_by_options = true;
  static constexpr const char* state_doc = "Chandelier Exit State wrapper for Python";
  static constexpr const char* state_info = "Chandelier Exit State - internal state for Chandelier Exit";
  // The repr is a fixed string, so every state object prints the same text whatever it holds.
  static constexpr const char* state_repr = "ChandelierExitState(internal)";
  // Options are read in the order period, then step. Long and short are always returned, while
  // atr, tr, min and max are optional. Three display groups cover all six outputs: long/short and
  // min/max are overlays, and atr/tr is a separate indicator pane.
  static constexpr IndicatorInfo info{
      .name = "chandelierexit",
      .full_name = "Chandelier Exit",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period", "step"},
      .outputs = {"long", "short"},
      .optional_outputs = {"atr", "tr", "min", "max"},
      .display_groups = {{.id = "long_short",
                          .label = "Exit Positions",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"long", "short"}},
                         {.id = "atr_tr",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}},
                         {.id = "min_max",
                          .label = "Min & Max",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"min", "max"}}},
  };
};

}  // namespace

// Same registration as the other indicators, with only the trait type changed.
int register_chandelierexit(PyObject* parent) noexcept { return register_indicator<ChandelierExit>(parent); }

}  // namespace ovira::py
