#pragma once
// Small helpers shared by the ring buffers and their lane forms: the 2-lane
// element type of the scalar rings, and uniform per-lane access to a lane
// vector whether it is a plain double (one lane) or a Lanes<L>.
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/lanes.hpp"

namespace ovira {

// A 2-lane value held by a scalar ring slot (lane 0 first). Plain data, so
// rings of pairs are copied and written like rings of doubles.
using Pair = std::array<double, 2>;

namespace rb_detail {

template <class V>
struct LaneWidth;
template <>
struct LaneWidth<double> : std::integral_constant<std::size_t, 1> {};
template <std::size_t L>
struct LaneWidth<Lanes<L>> : std::integral_constant<std::size_t, L> {};

// Lanes in the lane vector type V (1 for double).
template <class V>
inline constexpr std::size_t lane_width = LaneWidth<V>::value;

// Builds a lane vector whose lane l is f(l).
template <class V, class F>
inline V gather(F&& f) {
  if constexpr (std::is_same_v<V, double>) {
    return static_cast<double>(f(std::size_t{0}));
  } else {
    return V::from_fn(f);
  }
}

// Writes the lanes of v to out[0 .. width).
template <class V>
inline void spill(const V& v, double* out) {
  store_lanes<V>(out, v);
}

// Lane l of v.
template <class V>
inline double lane(const V& v, std::size_t l) {
  if constexpr (std::is_same_v<V, double>) {
    (void)l;
    return v;
  } else {
    return v.get(l);
  }
}

// (index - 1 - k) modulo capacity, for index < capacity and k < capacity:
// the slot of the value pushed k pushes before the newest.
inline std::uint64_t back_slot(std::uint64_t index, std::uint64_t capacity, std::uint64_t k) {
  return index > k ? index - 1 - k : index + capacity - 1 - k;
}

}  // namespace rb_detail
}  // namespace ovira
