#pragma once
// BOP, balance of power: (close - open) / (high - low) bar by bar, the range
// guarded as in divisor.hpp (a bar without range, or with its high below its
// low, divides by 2^-52; a NaN range gives NaN).
//
// Inputs open, high, low, close; no options; output `bop`, one value per
// bar. Nothing is carried between bars: the state is a field-less record
// (JSON null). The by-asset batch is a loop of the whole-input run; there is
// no by-option form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "indicators/api.hpp"
#include "indicators/drivers/bar_map.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/pairs.hpp"
#include "indicators/simple_momentum/divisor.hpp"
#include "json/record.hpp"

namespace ovira::bop {

struct IndicatorState : drivers::UnitState {};

inline constexpr std::size_t kInputs = 4, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

// One bar: two subtractions, the guard, one division.
template <class V>
inline V balance(const V& open, const V& high, const V& low, const V& close) {
  return (close - open) / simple_momentum::floored(high - low);
}

struct Formula {
  static constexpr bool kFma = false;
  template <class V>
  static V value(const V& open, const V& high, const V& low, const V& close) {
    return balance(open, high, low, close);
  }
};

// The per-bar map of drivers/bar_map.hpp.
using Desc = drivers::BarMapDesc<Formula, kInputs, IndicatorState>;

// Whole input: [bop] (n values). An empty open: NotEnoughData (whatever the
// other lengths); high, low or close of another length: InvalidInputs.
// Options and flags are not read. Continuation: the same over the new bars;
// the state is not touched. min_data: 1.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::bop
