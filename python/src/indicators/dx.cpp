// The `dx` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class DxState, over the core DX. Its
// simd_by_assets help text is its own. DxState holds the DI state: the text
// of either restores the other.
#include "binding/indicator.hpp"
#include "directional_docs.hpp"
#include "indicators/directional/dx.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Dx : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::dx)
  OVIRA_CORE_BY_OPTION(ovira::dx)
  static constexpr const char* id = "dx";
  static constexpr const char* class_name = "DxState";
  // Only the first option is read (the count is not tested beyond it).
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "dx",
      .full_name = "Directional Movement Index",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"dx"},
      .optional_outputs = {"atr", "tr"},
      .display_groups = {{.id = "dx", .label = "DX", .display_type = DisplayType::Indicator, .outputs = {"dx"}},
                         {.id = "atr_tr",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = OVIRA_DIRECTIONAL_ASSETS_DOC(
          "DX", "Directional Index",
          "The Directional Index (DX) measures the difference between the positive and\n"
          "negative directional indicators, providing a single value that indicates the\n"
          "strength of the directional movement regardless of direction.",
          "each asset returns one DX line", "DxState", "dx", "[dx], 6 values"),
  };
};

}  // namespace

int register_dx(PyObject* parent) noexcept { return register_indicator<Dx>(parent); }

}  // namespace ovira::py
