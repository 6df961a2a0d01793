#pragma once
// WCPRICE, weighted close price: fma(close, 2, high + low) * 0.25, a true fused multiply-add in every form.
//
// Inputs high, low, close; no options; output `wcprice`, one value per bar. The
// descriptor is the per-bar map of drivers/bar_map.hpp. Whole input: [wcprice] (n values). An
// empty high: NotEnoughData (whatever the other lengths); another input of
// another length: InvalidInputs. Continuation: the same over the new bars.
// min_data: 1.
#include <cstddef>

#include "common/lanes.hpp"
#include "indicators/drivers/bar_map.hpp"
#include "indicators/drivers/batch_forms.hpp"

namespace ovira::wcprice {

struct IndicatorState : drivers::UnitState {};

inline constexpr std::size_t kInputs = 3, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

struct Formula {
  static constexpr bool kFma = true;
  template <class V>
  static V value(const V& high, const V& low, const V& close) {
    // close * 2 + (high + low) with one rounding, then a quarter.
    return fmadd(close, splat<V>(2.0), high + low) * splat<V>(0.25);
  }
};

using Desc = drivers::BarMapDesc<Formula, kInputs, IndicatorState>;

OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::wcprice
