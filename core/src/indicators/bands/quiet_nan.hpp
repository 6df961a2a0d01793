#pragma once
// quiet_nan: every NaN as the one positive quiet NaN, other values unchanged.
//
// Where two NaN of different sign meet in an addition or a product, the one
// passed on depends on the order in which the compiler hands over the
// operands, and the scalar and the vector code need not agree. Outputs pass
// through quiet_nan so that every form reports a NaN with the same bits.
#include <limits>

#include "common/lanes.hpp"

namespace ovira {

template <class V>
inline V quiet_nan(const V& v) {
  return select(unordered(v, v), splat<V>(std::numeric_limits<double>::quiet_NaN()), v);
}

}  // namespace ovira
