#pragma once
// AVGPRICE, average price: (((open + high) + low) + close) * 0.25, the sums in that order.
//
// Inputs open, high, low, close; no options; output `avgprice`, one value per bar. The
// descriptor is the per-bar map of drivers/bar_map.hpp. Whole input: [avgprice] (n values). An
// empty open: NotEnoughData (whatever the other lengths); another input of
// another length: InvalidInputs. Continuation: the same over the new bars.
// min_data: 1.
#include <cstddef>

#include "common/lanes.hpp"
#include "indicators/drivers/bar_map.hpp"
#include "indicators/drivers/batch_forms.hpp"

namespace ovira::avgprice {

struct IndicatorState : drivers::UnitState {};

inline constexpr std::size_t kInputs = 4, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

struct Formula {
  static constexpr bool kFma = false;
  template <class V>
  static V value(const V& open, const V& high, const V& low, const V& close) {
    return (((open + high) + low) + close) * splat<V>(0.25);
  }
};

using Desc = drivers::BarMapDesc<Formula, kInputs, IndicatorState>;

OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::avgprice
