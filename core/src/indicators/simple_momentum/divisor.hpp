#pragma once
// The divisor guard of the ratios of this family (ROC, ROCR, BOP): a divisor
// at or below 2^-52 (zero and negative values included) is raised to 2^-52,
// so a flat or inverted bar gives a large finite ratio instead of an infinity.
// A NaN divisor stays NaN: the guard never turns a missing value into a
// number.
#include "common/lanes.hpp"

namespace ovira::simple_momentum {

inline constexpr double kDivisorFloor = 2.220446049250313080847263336181640625e-16;  // 2^-52

// max(2^-52, d) in the order `2^-52 > d ? 2^-52 : d`: a NaN d compares false
// and is kept. One instruction in every lane width.
template <class V>
inline V floored(const V& d) {
  return vmax(splat<V>(kDivisorFloor), d);
}

}  // namespace ovira::simple_momentum
