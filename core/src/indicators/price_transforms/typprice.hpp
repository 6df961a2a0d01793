#pragma once
// TYPPRICE, typical price: ((high + low) + close) * 0.3333333333333333 (a product, not a division by 3).
//
// Inputs high, low, close; no options; output `typprice`, one value per bar. The
// descriptor is the per-bar map of drivers/bar_map.hpp. Whole input: [typprice] (n values). An
// empty high: NotEnoughData (whatever the other lengths); another input of
// another length: InvalidInputs. Continuation: the same over the new bars.
// min_data: 1.
#include <cstddef>

#include "common/lanes.hpp"
#include "indicators/drivers/bar_map.hpp"
#include "indicators/drivers/batch_forms.hpp"

namespace ovira::typprice {

struct IndicatorState : drivers::UnitState {};

inline constexpr std::size_t kInputs = 3, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

struct Formula {
  static constexpr bool kFma = false;
  template <class V>
  static V value(const V& high, const V& low, const V& close) {
    // A product with the float64 nearest to one third, not a division by 3.
    return ((high + low) + close) * splat<V>(0.3333333333333333);
  }
};

using Desc = drivers::BarMapDesc<Formula, kInputs, IndicatorState>;

OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::typprice
