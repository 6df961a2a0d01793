#pragma once
// The input CVI and MASS smooth: the bar range high - low, raised to 2^-52
// when it is at or below 2^-52 (a flat or inverted bar), so that the averages
// built from it stay positive and can divide. A NaN range stays NaN. The
// warm-ups and the steps use this one rule, so a series' averages do not
// depend on where its warm-up ended (a by-option group shares them).
#include "indicators/simple_momentum/divisor.hpp"

namespace ovira::range_averages {

template <class V>
inline V bar_range(const V& high, const V& low) {
  return simple_momentum::floored(high - low);
}

}  // namespace ovira::range_averages
