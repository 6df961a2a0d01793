#pragma once
// Where a full ring keeps its window. lay_out_at(ring, at) moves the values of
// a full ring so that its oldest value sits at slot `at` (at < capacity): the
// same window in the same age order, `index` = at (the slot the next push
// overwrites), `prev_idx` the slot before it. at = 0 lays the window out
// oldest first from slot 0. Every step reads a ring by age, so the ring
// continues exactly as before; only its storage order and positions change.
//
// A ring that is not full, or whose positions or storage do not fit its
// capacity, is left as it is. The rows are rotated in place: nothing is
// allocated.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "ring_buffer/buffer.hpp"
#include "ring_buffer/fixed_ring_buffer.hpp"
#include "ring_buffer/mirror_buffer.hpp"
#include "ring_buffer/multi_buffer.hpp"
#include "ring_buffer/multi_type_buffer.hpp"

namespace ovira {

namespace rb_detail {

// Rotates the first `capacity` slots of every row so that the value at slot
// `from` moves to slot `to` (both below capacity).
template <class... Row>
void rotate_rows(std::uint64_t from, std::uint64_t to, std::uint64_t capacity, Row&... rows) {
  const std::uint64_t shift = from >= to ? from - to : from + capacity - to;
  if (shift == 0) return;
  const auto by = static_cast<std::ptrdiff_t>(shift), cap = static_cast<std::ptrdiff_t>(capacity);
  (std::rotate(std::begin(rows), std::begin(rows) + by, std::begin(rows) + cap), ...);
}

// A full ring whose rows hold `stored` slots each (at least its capacity) and
// whose position lies inside it, and a target slot inside it.
inline bool can_lay_out(std::uint64_t capacity, std::uint64_t count, std::uint64_t index, std::size_t stored,
                        std::uint64_t at) {
  return capacity >= 1 && count == capacity && index < capacity && at < capacity && stored >= capacity;
}

inline std::uint64_t slot_before(std::uint64_t at, std::uint64_t capacity) { return at == 0 ? capacity - 1 : at - 1; }

}  // namespace rb_detail

template <class T>
void lay_out_at(Buffer<T>& b, std::uint64_t at) {
  if (!rb_detail::can_lay_out(b.capacity, b.count, b.index, b.vals.size(), at)) return;
  rb_detail::rotate_rows(b.index, at, b.capacity, b.vals);
  b.index = at;
  b.prev_idx = rb_detail::slot_before(at, b.capacity);
}

template <std::size_t K>
void lay_out_at(MultiBuffer<double, K>& b, std::uint64_t at) {
  for (const auto& row : b.vals)
    if (!rb_detail::can_lay_out(b.capacity, b.count, b.index, row.size(), at)) return;
  for (auto& row : b.vals) rb_detail::rotate_rows(b.index, at, b.capacity, row);
  b.index = at;
  b.prev_idx = rb_detail::slot_before(at, b.capacity);
}

inline void lay_out_at(MultiTypeBuffer& b, std::uint64_t at) {
  const std::size_t stored = std::min(b.vecs.values.size(), b.vecs.pairs.size());
  if (!rb_detail::can_lay_out(b.capacity, b.count, b.index, stored, at)) return;
  rb_detail::rotate_rows(b.index, at, b.capacity, b.vecs.values, b.vecs.pairs);
  b.index = at;
  b.prev_idx = rb_detail::slot_before(at, b.capacity);
}

// The first copy rotated, then mirrored into the second.
inline void lay_out_at(MirrorBuffer& b, std::uint64_t at) {
  if (!rb_detail::can_lay_out(b.capacity, b.count, b.index, b.vals.size() / 2, at)) return;
  rb_detail::rotate_rows(b.index, at, b.capacity, b.vals);
  const auto cap = static_cast<std::ptrdiff_t>(b.capacity);
  std::copy(b.vals.begin(), b.vals.begin() + cap, b.vals.begin() + cap);
  b.index = at;
  b.prev_idx = rb_detail::slot_before(at, b.capacity);
}

template <class T, std::size_t N>
void lay_out_at(FixedRingBuffer<T, N>& b, std::uint64_t at) {
  if (!rb_detail::can_lay_out(N, b.count, b.index, N, at)) return;
  rb_detail::rotate_rows(b.index, at, N, b.vals);
  b.index = at;
}

}  // namespace ovira
