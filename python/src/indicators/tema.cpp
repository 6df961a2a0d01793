// The `tema` submodule: indicator, info, min_data, simd_by_assets,
// simd_by_options and the class TemaState, over the core TEMA. Every function
// reads the optional-output flags in the order of info(): flag 0 asks for
// "dema", flag 1 for "ema".
#include "binding/indicator.hpp"
#include "indicators/weighted_averages/tema.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Tema : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::tema)
  OVIRA_CORE_BY_OPTION(ovira::tema)
  static constexpr const char* id = "tema";
  static constexpr const char* class_name = "TemaState";
  static constexpr const char* description =
      "TEMA is a refined EMA that reduces price lag by applying three exponential moving averages; it "
      "serves to identify trend direction and trading signals.";
  static constexpr bool doc_by_options = true;
  // The example spells out one asset's prices, all between 10.5 and 12.3,
  // and makes the other three from them.
  static constexpr DocLines doc_lines{
      .by_options_optional_outputs = "Optional list of booleans for additional outputs (dema and ema)",
      .example = R"(import numpy as np
import ovira as ov

# Data for 4 assets, 30 prices each, between 10.5 and 12.3 (SIMD requires 2, 4, 8, or 16 assets)
price1 = np.array([10.5, 10.7, 10.6, 10.9, 11.1, 11.0, 11.3, 11.5, 11.4, 11.7,
                   11.9, 11.8, 12.1, 12.3, 12.2, 12.0, 11.8, 11.9, 11.6, 11.4,
                   11.5, 11.2, 11.0, 11.1, 10.8, 10.6, 10.7, 10.9, 11.2, 11.4], dtype=np.float64)
# Similar data for assets 2, 3, 4...
price2 = price1[::-1].copy()
price3 = np.roll(price1, 10)
price4 = (price1 + price2) / 2.0

# Prepare inputs for SIMD processing (must be exactly 2, 4, 8, or 16 assets)
inputs = [[price1], [price2], [price3], [price4]]

options = [5.0]  # period 5

# Calculate TEMA for all assets using SIMD
outputs, states = ov.indicators.tema.simd_by_assets(inputs, options, None)
# outputs[0] contains TEMA values for asset 1, outputs[1] for asset 2, ...
# states[0] contains the state for asset 1 (for continuation), ...
)",
  };
  static constexpr IndicatorInfo info{
      .name = "tema",
      .full_name = "Triple Exponential Moving Average",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"real"},
      .options = {"period"},
      .outputs = {"tema"},
      .optional_outputs = {"dema", "ema"},
      .display_groups = {{.id = "tema",
                          .label = "EMAs",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"tema", "dema", "ema"}}},
  };
};

}  // namespace

int register_tema(PyObject* parent) noexcept { return register_indicator<Tema>(parent); }

}  // namespace ovira::py
