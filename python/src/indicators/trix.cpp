// The `trix` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TrixState, over the core TRIX. Every function
// reads the optional-output flags in the order of info(): flag 0 asks for
// "tema", flag 1 for "dema", flag 2 for "ema". min_data reads the first
// option and ignores the rest.
#include "binding/indicator.hpp"
#include "indicators/smoothed_averages/trix.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Trix : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::trix)
  OVIRA_CORE_BY_OPTION(ovira::trix)
  static constexpr const char* id = "trix";
  static constexpr const char* class_name = "TrixState";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr const char* description =
      "The one-bar rate of change, in percent, of a triple exponential moving average.";
  static constexpr IndicatorInfo info{
      .name = "trix",
      .full_name = "Triple Exponential Oscillator (TRIX)",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"trix"},
      .optional_outputs = {"tema", "dema", "ema"},
      .display_groups = {{.id = "trix", .label = "TRIX", .display_type = DisplayType::Indicator, .outputs = {"trix"}},
                         {.id = "tema_dema_ema",
                          .label = "EMAs",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"tema", "dema", "ema"}}},
  };
  // The summary line of simd_by_assets is fixed word for word.
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate TRIX (Triple Exponential Oscillator) for multiple assets using SIMD operations

Processes 2, 4, 8 or 16 assets at once in SIMD lanes, one period for all.

Parameters:
- inputs: one list per asset, each holding its [real] array
- options: [period]
- optional_outputs: optional list of booleans for the additional outputs [tema, dema, ema]

Returns:
- Tuple of (outputs, states): per asset a list holding its trix array and the
  optional outputs asked for, and one TrixState per asset for continuing

Note: only 2, 4, 8 or 16 assets are supported; for other numbers of assets,
use indicator for each asset.)",
  };
};

}  // namespace

int register_trix(PyObject* parent) noexcept { return register_indicator<Trix>(parent); }

}  // namespace ovira::py
