// The `tema` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TemaState, over the core TEMA. Every function
// reads the optional-output flags in the order of info(): flag 0 asks for
// "dema", flag 1 for "ema".
#include "binding/indicator.hpp"
#include "indicators/weighted_averages/tema.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Tema : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::tema)
  OVIRA_CORE_BY_OPTION(ovira::tema)
  static constexpr const char* id = "tema";
  static constexpr const char* class_name = "TemaState";
  static constexpr const char* description =
      "TEMA is a refined EMA that reduces price lag by applying three exponential moving averages; it "
      "serves to identify trend direction and trading signals.";
  static constexpr const char* doc_example = "[5.0]";
  static constexpr bool doc_by_options = true;
  static constexpr IndicatorInfo info{
      .name = "tema",
      .full_name = "Triple Exponential Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"tema"},
      .optional_outputs = {"dema", "ema"},
      .display_groups = {{.id = "tema",
                          .label = "EMAs",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"tema", "dema", "ema"}}},
  };
};

}  // namespace

int register_tema(PyObject* parent) noexcept { return register_indicator<Tema>(parent); }

}  // namespace ovira::py
