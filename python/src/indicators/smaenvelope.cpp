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
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate the SMA Envelope for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] arrays
- options: Vector with 2 options [period, percentage]
- optional_outputs: Optional list of booleans for selecting outputs (none available)

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of [lower, middle, upper] results for each asset
  - states: Vector of SmaEnvelopeState objects for continuing calculations

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_smaenvelope(PyObject* parent) noexcept { return register_indicator<SmaEnvelope>(parent); }

}  // namespace ovira::py
