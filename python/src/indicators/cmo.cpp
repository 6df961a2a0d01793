// The `cmo` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class CmoState, over the core CMO.
#include "binding/indicator.hpp"
#include "indicators/chande/cmo.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// The trait struct for this indicator, handed to register_indicator below.
struct Cmo : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::cmo)
  OVIRA_CORE_BY_OPTION(ovira::cmo)
  static constexpr const char* id = "cmo";
  static constexpr const char* class_name = "CmoState";
  // Worked from the formula: gains of 30 and losses of 10 give 100 * 20 / 40 = 50. Only gains
  // gives 100, and only losses gives -100.
  static constexpr const char* description =
      "The Chande Momentum Oscillator compares the gains and the losses of the last `period` bar-to-bar "
      "changes: 100 * (gains - losses) / (gains + losses), from -100 to 100.";
  // The docs example passes a single option, a period of 14.
  static constexpr const char* doc_example = "[14.0]";
  static constexpr bool doc_by_options = true;
  // One input, one option and one output, with no optional outputs, so the lone display group
  // holds only cmo.
  static constexpr IndicatorInfo info{
      .name = "cmo",
      .full_name = "Chande Momentum Oscillator",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"cmo"},
      .optional_outputs = {},
      .display_groups = {{.id = "cmo", .label = "CMO", .display_type = DisplayType::Indicator, .outputs = {"cmo"}}},
  };
};

}  // namespace

// Same registration as the other indicators.
int register_cmo(PyObject* parent) noexcept { return register_indicator<Cmo>(parent); }

}  // namespace ovira::py
