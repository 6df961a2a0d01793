// The `smaenvelope` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class SmaEnvelopeState, over the core SMA envelope.
// min_data reads the period from the first of at least two options; only
// simd_by_assets has a doc body.
#include "binding/indicator.hpp"
#include "indicators/dispersion/smaenvelope.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct SmaEnvelope : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::smaenvelope)
  OVIRA_CORE_BY_OPTION(ovira::smaenvelope)
  static constexpr const char* id = "smaenvelope";
  static constexpr const char* class_name = "SmaEnvelopeState";
  static constexpr const char* doc_name = "the SMA Envelope";
  static constexpr MinData min_data_form = MinData::AtLeast;
  static constexpr IndicatorInfo info{
      .name = "smaenvelope",
      .full_name = "SMA Envelope",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period", "percentage"},
      .outputs = {"lower", "middle", "upper"},
      .optional_outputs = {},
      .display_groups = {{.id = "smaenvelope",
                          .label = "SMA Envelope",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"lower", "middle", "upper"}}},
  };
};

}  // namespace

int register_smaenvelope(PyObject* parent) noexcept { return register_indicator<SmaEnvelope>(parent); }

}  // namespace ovira::py
