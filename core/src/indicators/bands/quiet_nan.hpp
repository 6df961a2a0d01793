#pragma once
// quiet_nan: every NaN as the one positive quiet NaN, other values unchanged.
//
// Where two NaN of different sign meet in an addition or a product, the one
// passed on depends on the order in which the compiler hands over the
// operands, and the scalar and the vector code need not agree. Outputs pass
// through quiet_nan so that every form reports a NaN with the same bits.
#include <limits>
#include <type_traits>

#include "common/lanes.hpp"

namespace ovira {

template <class V>
inline V quiet_nan(const V& v) {
  return select(unordered(v, v), splat<V>(std::numeric_limits<double>::quiet_NaN()), v);
}

namespace detail {
OVIRA_NOINLINE inline double quiet_nan_slow(double v) { return v != v ? std::numeric_limits<double>::quiet_NaN() : v; }
}  // namespace detail

// quiet_nan on each of a bar's outputs, in place: one test of the values'
// sum (NaN when any of them is, or when infinities cancel; then each value is
// looked at, out of the loop's way), rather than a select per value on every
// bar. One lane: the rewriting out of line (a select per value moved every
// output through the integer registers). Lanes: one movemask of the sum; the
// selects only for bars where some lane has a NaN (a lane whose running sums
// hold a NaN takes that path for good, predicted, at the cost of the selects
// alone). A lone lane value takes its select: the test would cost as much.
template <class... V>
OVIRA_INLINE void quiet_nans(V&... v) {
  if constexpr ((std::is_same_v<V, double> && ...)) {
    const double any = (v + ...);
    if (any != any) [[unlikely]]
      ((v = detail::quiet_nan_slow(v)), ...);
  } else if constexpr (sizeof...(V) == 1) {
    ((v = quiet_nan(v)), ...);
  } else {
    const auto any = (v + ...);
    if (any_lane(unordered(any, any))) [[unlikely]]
      ((v = quiet_nan(v)), ...);
  }
}

}  // namespace ovira
