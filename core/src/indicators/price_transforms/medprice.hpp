#pragma once
// MEDPRICE, median price: (high + low) * 0.5.
//
// Inputs high, low; no options; output `medprice`, one value per bar. The
// descriptor is the per-bar map of drivers/bar_map.hpp. Whole input: [medprice] (n values). An
// empty high: NotEnoughData (whatever the other lengths); another input of
// another length: InvalidInputs. Continuation: the same over the new bars.
// min_data: 1.
#include <cstddef>

#include "common/lanes.hpp"
#include "indicators/drivers/bar_map.hpp"
#include "indicators/drivers/batch_forms.hpp"

namespace ovira::medprice {

struct IndicatorState : drivers::UnitState {};

inline constexpr std::size_t kInputs = 2, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

struct Formula {
  static constexpr bool kFma = false;
  template <class V>
  static V value(const V& high, const V& low) {
    return (high + low) * splat<V>(0.5);
  }
};

using Desc = drivers::BarMapDesc<Formula, kInputs, IndicatorState>;

OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::medprice
