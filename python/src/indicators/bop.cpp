// The `bop` submodule: indicator, info, min_data, simd_by_assets and the
// class BopState, over the core BOP. BOP has no options, no optional outputs
// and no simd_by_options; its state carries nothing.
#include "binding/indicator.hpp"
#include "indicators/simple_momentum/bop.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Bop : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::bop)
  static constexpr const char* id = "bop";
  static constexpr const char* class_name = "BopState";
  static constexpr const char* description =
      "The Balance of Power measures the strength of buyers against sellers, (close - open) / (high - low): "
      "positive values show buying pressure, negative values selling pressure, between -1 and +1.";
  static constexpr const char* doc_example = "[]";
  static constexpr std::size_t doc_example_bars = 10;
  static constexpr IndicatorInfo info{
      .name = "bop",
      .full_name = "Balance of Power",
      .indicator_type = IndicatorType::Momentum,
      .inputs = {"open", "high", "low", "close"},
      .options = {},
      .outputs = {"bop"},
      .optional_outputs = {},
      .display_groups = {{.id = "bop", .label = "BOP", .display_type = DisplayType::Indicator, .outputs = {"bop"}}},
  };
};

}  // namespace

int register_bop(PyObject* parent) noexcept { return register_indicator<Bop>(parent); }

}  // namespace ovira::py
