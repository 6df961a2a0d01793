// The `adxr` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class AdxrState, over the core ADXR. The
// template's texts throughout; AdxrState has no class doc and no get_info.
#include "binding/indicator.hpp"
#include "indicators/average_directional/adxr.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Adxr : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::adxr)
  OVIRA_CORE_BY_OPTION(ovira::adxr)
  static constexpr const char* id = "adxr";
  static constexpr const char* class_name = "AdxrState";
  static constexpr const char* doc_name = "ADXR (Average Directional Index Rating)";
  static constexpr const char* description =
      "ADXR averages the current ADX with the ADX from period - 1 bars ago, a smoother rating of trend strength.";
  static constexpr const char* doc_example = "[14.0]";
  static constexpr std::size_t doc_example_bars = 25;
  // Only the first option is read (the count is not tested beyond it).
  static constexpr MinData min_data_form = MinData::AtLeast;

  static constexpr IndicatorInfo info{
      .name = "adxr",
      .full_name = "Average Directional Movement Rating",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"adxr"},
      .optional_outputs = {"adx", "dx", "atr", "tr"},
      .display_groups = {{.id = "adxr_adx_dx",
                          .label = "Directional Index",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"adxr", "adx", "dx"}},
                         {.id = "true_range",
                          .label = "True Range",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"atr", "tr"}}},
  };
};

}  // namespace

int register_adxr(PyObject* parent) noexcept { return register_indicator<Adxr>(parent); }

}  // namespace ovira::py
