// The `stddev` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class StddevState, over the core STDDEV. It keeps
// the template's texts; only simd_by_assets has a doc body.
#include "binding/indicator.hpp"
#include "indicators/dispersion/stddev.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Stddev : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::stddev)
  OVIRA_CORE_BY_OPTION(ovira::stddev)
  static constexpr const char* id = "stddev";
  static constexpr const char* class_name = "StddevState";
  static constexpr IndicatorInfo info{
      .name = "stddev",
      .full_name = "Standard Deviation",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"stddev"},
      .optional_outputs = {"sma"},
      .display_groups = {{.id = "stddev", .label = "STDDEV", .display_type = DisplayType::Indicator, .outputs = {"stddev"}},
                         {.id = "sma", .label = "SMA", .display_type = DisplayType::Overlay, .outputs = {"sma"}}},
  };
  static constexpr Docs docs{
      .simd_by_assets = R"(Calculate STDDEV (Standard Deviation) for multiple assets using SIMD operations

This function processes multiple assets simultaneously for improved performance
using SIMD (Single Instruction, Multiple Data) operations.

The standard deviation measures how far the values spread around their mean
over the last `period` values.

Parameters:
- inputs: Vector of asset inputs, where each asset contains [real] arrays
- options: Vector with 1 option [period]
- optional_outputs: Optional list of booleans for selecting outputs ([sma])

Returns:
- Tuple of (outputs, states) where:
  - outputs: Vector of STDDEV results for each asset
  - states: Vector of StddevState objects for continuing calculations

Note: This function only supports SIMD lane counts (2, 4, 8, or 16 assets).
For other numbers of assets, use the regular indicator function for each asset individually.)",
  };
};

}  // namespace

int register_stddev(PyObject* parent) noexcept { return register_indicator<Stddev>(parent); }

}  // namespace ovira::py
