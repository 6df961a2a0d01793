// The `cvi` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class CviState, over the core CVI. min_data reads
// the first option only.
#include "binding/indicator.hpp"
#include "indicators/range_averages/cvi.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// The trait struct for this indicator, handed to register_indicator below.
struct Cvi : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::cvi)
  OVIRA_CORE_BY_OPTION(ovira::cvi)
  static constexpr const char* id = "cvi";
  static constexpr const char* class_name = "CviState";
  static constexpr const char* doc_name = "CVI (Chaikin Volatility Index)";
  // Only the high and low series feed the range, so close is not among the inputs in info below.
  static constexpr const char* description =
      "CVI measures the rate of change of the high - low range over the period, to spot rising or falling "
      "volatility.";
  // The docs example uses a period of 10.
  static constexpr const char* doc_example = "[10.0]";
  // The example series is 20 bars long, twice the example period.
  static constexpr std::size_t doc_example_bars = 20;
  // Overrides the inherited minimum-data form; cybercycle picks the same form.
  static constexpr MinData min_data_form = MinData::AtLeast;
  // Two inputs, high then low, one option and one output with no optional outputs.
  static constexpr IndicatorInfo info{
      .name = "cvi",
      .full_name = "Chaikin Volatility Indicator",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"high", "low"},
      .options = {"period"},
      .outputs = {"cvi"},
      .optional_outputs = {},
      .display_groups = {{.id = "cvi", .label = "CVI", .display_type = DisplayType::Indicator, .outputs = {"cvi"}}},
  };
};

}  // namespace

// Same registration as the other indicators; only the trait type differs.
int register_cvi(PyObject* parent) noexcept { return register_indicator<Cvi>(parent); }

}  // namespace ovira::py
