// The `mama` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class MamaState, over the core MAMA. Every
// function's doc is its text signature alone; min_data needs the two limits
// and ignores any further value.
#include "binding/indicator.hpp"
#include "indicators/mama/mama.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Mama : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::mama)
  OVIRA_CORE_BY_OPTION(ovira::mama)
  static constexpr const char* id = "mama";
  static constexpr const char* class_name = "MamaState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr Docs docs{.simd_by_assets = ""};
  static constexpr IndicatorInfo info{
      .name = "mama",
      .full_name = "MESA Adaptive Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"fast_limit", "slow_limit"},
      .outputs = {"mama", "fama"},
      .optional_outputs = {"dc_period", "alpha"},
      .display_groups = {{.id = "mama",
                          .label = "MAMA / FAMA",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"mama", "fama"}},
                         {.id = "mama_dc_period",
                          .label = "MAMA Dominant Cycle Period",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"dc_period"}},
                         {.id = "mama_alpha",
                          .label = "MAMA Alpha",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"alpha"}}},
  };
};

}  // namespace

int register_mama(PyObject* parent) noexcept { return register_indicator<Mama>(parent); }

}  // namespace ovira::py
