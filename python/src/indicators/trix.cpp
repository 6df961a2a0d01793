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
  // The summary line of simd_by_assets names it so.
  static constexpr const char* doc_name = "TRIX (Triple Exponential Oscillator)";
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
};

}  // namespace

int register_trix(PyObject* parent) noexcept { return register_indicator<Trix>(parent); }

}  // namespace ovira::py
