// The `tr` submodule: indicator, info, min_data, simd_by_assets and the class
// TrState, over the core true range. TR has no options, no optional outputs
// and no simd_by_options.
#include "binding/indicator.hpp"
#include "indicators/true_range/tr.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Descriptor without OVIRA_CORE_BY_OPTION, so no by-options entry is wired; its help texts come
// from DocLines rather than from description and doc_example fields.
struct Tr : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::tr)
  static constexpr const char* id = "tr";
  static constexpr const char* class_name = "TrState";
  // Worked example on the docs' first asset, bar 2: high 10.8, low 10.2 and previous close 10.3
  // give 0.6, 0.5 and 0.1, so TR is 0.6. Asset 3, shifted by 5.0, yields the same 0.6, and asset
  // 2, scaled by 1.5, yields 0.9. Asset 4 reverses the time order, so its previous closes differ.
  static constexpr DocLines doc_lines{
      .description =
          "The True Range is a technical analysis indicator that measures the market's volatility.\n"
          "It takes the greatest of three values:\n"
          "1. The difference between the current high and low\n"
          "2. The absolute value of the difference between the current high and previous close\n"
          "3. The absolute value of the difference between the current low and previous close",
      .outputs = "Vector of TR results for each asset (each asset returns one True Range line)",
      .example = R"(import numpy as np
import ovira as ov

# Data for 4 assets, 15 periods each (SIMD requires 2, 4, 8, or 16 assets)
high1 = np.array([10.5, 10.8, 11.2, 11.0, 11.4, 11.9, 11.7, 12.1, 12.4, 12.2,
                  12.6, 12.9, 12.7, 13.1, 13.4], dtype=np.float64)
low1 = np.array([10.0, 10.2, 10.6, 10.5, 10.8, 11.3, 11.1, 11.5, 11.8, 11.7,
                 12.0, 12.3, 12.1, 12.5, 12.8], dtype=np.float64)
close1 = np.array([10.3, 10.6, 11.0, 10.7, 11.2, 11.6, 11.4, 11.9, 12.1, 12.0,
                   12.4, 12.6, 12.4, 12.9, 13.2], dtype=np.float64)
# Similar data for assets 2, 3, 4...
high2, low2, close2 = high1 * 1.5, low1 * 1.5, close1 * 1.5
high3, low3, close3 = high1 + 5.0, low1 + 5.0, close1 + 5.0
high4, low4, close4 = high1[::-1].copy(), low1[::-1].copy(), close1[::-1].copy()

# Prepare inputs for SIMD processing (must be exactly 2, 4, 8, or 16 assets)
inputs = [
    [high1, low1, close1],
    [high2, low2, close2],
    [high3, low3, close3],
    [high4, low4, close4],
]

# TR has no options - empty list
options = []

# Calculate TR for all assets using SIMD
outputs, states = ov.indicators.tr.simd_by_assets(inputs, options, None)
)",
  };
  // The empty options list is why the example passes options = []; inputs must come in high, low,
  // close order, as each asset's list in the example does.
  static constexpr IndicatorInfo info{
      .name = "tr",
      .full_name = "True Range",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"high", "low", "close"},
      .options = {},
      .outputs = {"tr"},
      .optional_outputs = {},
      .display_groups = {{.id = "tr", .label = "True Range", .display_type = DisplayType::Indicator, .outputs = {"tr"}}},
  };
};

}  // namespace

// Returns register_indicator<Tr>'s result unchanged; because the function is noexcept, any
// exception escaping it terminates the program.
int register_tr(PyObject* parent) noexcept { return register_indicator<Tr>(parent); }

}  // namespace ovira::py
