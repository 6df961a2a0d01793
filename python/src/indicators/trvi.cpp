// The `trvi` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TrviState, over the core TRVI. min_data
// doubles the period (in float64, before the conversion) and reads only the
// first option.
#include "binding/indicator.hpp"
#include "indicators/true_range/trvi.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

// Trvi is used only as a type: register_indicator<Trvi> below reads its static members, and each
// member declared here hides the same-named one inherited from IndicatorDefaults.
struct Trvi : IndicatorDefaults {
  // Both macros take the core function ovira::trvi; the files whose header lists no
  // simd_by_options, such as vwap, expand only OVIRA_CORE_ENTRIES.
  OVIRA_CORE_ENTRIES(ovira::trvi)
  OVIRA_CORE_BY_OPTION(ovira::trvi)
  static constexpr const char* id = "trvi";
  static constexpr const char* class_name = "TrviState";
  // The example's 20-bar series are doubled to 40 by appending each one shifted by its own rise
  // (high1 continues from 14.1 up to 17.7), which clears the 28 bars its comment cites for
  // TRVI(14); the fourth asset's reversed slice is copied, so it is its own array rather than a
  // negative-stride numpy view.
  static constexpr DocLines doc_lines{
      .description = "The True Range Volatility Indicator (TRVI) measures market volatility using\n"
                     "an EMA of the True Range normalized by a smoothing period.",
      .options = "Vector containing [period] for the TRVI calculation",
      .optional_outputs = "Optional list of booleans for additional outputs [tr, ema]",
      .outputs = "Vector of TRVI results for each asset ([trvi] + optional [tr, ema])",
      .example = R"(import numpy as np
import ovira as ov

# Data for 4 assets, 20 periods each (SIMD requires 2, 4, 8, or 16 assets)
high1 = np.array([10.5, 10.8, 11.2, 11.0, 11.4, 11.9, 11.7, 12.1, 12.4, 12.2,
                  12.6, 12.9, 12.7, 13.1, 13.4, 13.2, 13.6, 13.9, 13.7, 14.1], dtype=np.float64)
low1 = np.array([10.0, 10.2, 10.6, 10.5, 10.8, 11.3, 11.1, 11.5, 11.8, 11.7,
                 12.0, 12.3, 12.1, 12.5, 12.8, 12.6, 13.0, 13.3, 13.1, 13.5], dtype=np.float64)
close1 = np.array([10.3, 10.6, 11.0, 10.7, 11.2, 11.6, 11.4, 11.9, 12.1, 12.0,
                   12.4, 12.6, 12.4, 12.9, 13.2, 12.9, 13.4, 13.6, 13.4, 13.9], dtype=np.float64)
# TRVI(14) needs min_data([14.0]) = 28 bars: the sample goes on for 20 more
high1, low1, close1 = (np.concatenate([a, a + (a[-1] - a[0])]) for a in (high1, low1, close1))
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

# TRVI options: [period]
options = [14.0]  # 14-period TRVI

# Calculate TRVI for all assets using SIMD
outputs, states = ov.indicators.trvi.simd_by_assets(inputs, options, None)
)",
  };
  static constexpr MinData min_data_form = MinData::AtLeast;
  // The inputs order high, low, close matches each asset's triple in the example, and the optional
  // outputs order tr, ema matches the flag list named in doc_lines; both optional outputs share
  // the "True Range" display group, while trvi stands alone.
  static constexpr IndicatorInfo info{
      .name = "trvi",
      .full_name = "True Range Volatility Indicator",
      .indicator_type = IndicatorType::Volatility,
      .inputs = {"high", "low", "close"},
      .options = {"period"},
      .outputs = {"trvi"},
      .optional_outputs = {"tr", "ema"},
      .display_groups = {{.id = "trvi",
                          .label = "True Range Volatility Indicator",
                          .display_type = DisplayType::Indicator,
                          .outputs = {"trvi"}},
                         {.id = "tr", .label = "True Range", .display_type = DisplayType::Indicator, .outputs = {"tr", "ema"}}},
  };
};

}  // namespace

// Because the function is noexcept, an exception escaping register_indicator here would call
// std::terminate instead of reaching the caller; the int result is passed through unchanged.
int register_trvi(PyObject* parent) noexcept { return register_indicator<Trvi>(parent); }

}  // namespace ovira::py
