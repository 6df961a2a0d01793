#pragma once
// MIN: the smallest of the last `period` inputs. The pieces are shared with MAX
// and with the indicators that embed a window minimum (window_extreme.hpp).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "indicators/drivers/batch_forms.hpp"
#include "indicators/extremes/window_extreme.hpp"

namespace ovira::min {

using Cmp = extremes::MinCmp;
// {"min", "trail", "state"}: the window minimum and its age.
using State = extremes::WindowExtreme<Cmp>;
// {"real", "state", "periods"}: the public state held by MinState.
using IndicatorState = extremes::WindowIndicatorState<Cmp>;
// The lane form of State for L lanes (L = 1: plain values).
template <std::size_t L>
using SimdState = extremes::LaneExtreme<Cmp, L>;
// The descriptor the generic drivers run.
using Desc = extremes::Desc<Cmp>;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// Continues the state over new bars; an empty chunk is NotEnoughData and
// leaves the state unchanged.
// The period itself (saturating; NaN and negatives give 0).
OVIRA_INDICATOR_DECLARE(IndicatorState)

// The lane re-scan: n stored values w[0 .. n) and the new value x (position n).
inline extremes::Extreme rescan_min(const double* w, std::uint64_t n, double x) noexcept {
  return extremes::rescan_stored<Cmp>(w, n, x);
}

}  // namespace ovira::min
