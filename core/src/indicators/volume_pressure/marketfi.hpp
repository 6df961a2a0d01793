#pragma once
// MARKETFI, the market facilitation index: how far price moved per unit of
// volume, (high - low) / volume, bar by bar. A volume at or below 2^-52
// (zero, negative, -inf) divides by 2^-52, so a bar without volume still
// gives a number; a NaN volume stays NaN (the guard never turns a missing
// value into a number), and so does a NaN high or low.
//
// Inputs high, low, volume; no options; output `marketfi`, one value per bar.
// The descriptor is the per-bar map of drivers/bar_map.hpp: nothing is carried
// between bars, the state is a field-less record (JSON null), and the
// by-asset batch is a loop of the whole-input run; there is no by-option
// form.
#include <cstddef>

#include "common/lanes.hpp"
#include "indicators/drivers/bar_map.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/simple_momentum/divisor.hpp"

namespace ovira::marketfi {

struct IndicatorState : drivers::UnitState {};

inline constexpr std::size_t kInputs = 3, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

struct Formula {
  static constexpr bool kFma = false;
  // One subtraction, the guard, one division.
  template <class V>
  static V value(const V& high, const V& low, const V& volume) {
    return (high - low) / simple_momentum::floored(volume);
  }
};

using Desc = drivers::BarMapDesc<Formula, kInputs, IndicatorState>;

// Whole input: [marketfi] (n values). An empty high: NotEnoughData (whatever
// the other lengths); low or volume of another length: InvalidInputs.
// Continuation: the same over the new bars; the state is not touched.
// min_data: 1.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::marketfi
