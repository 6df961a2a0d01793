#pragma once
// SimdBuffer<L>: the lane form of Buffer<double> for the by-asset kernels. One
// ring of lane vectors; all L lanes share one capacity and one position, so a
// push advances every lane with one store.
//
// from_buffers re-lays every lane oldest first from slot 0 (index 0, prev_idx
// capacity-1): series whose rings stood at different positions can then share
// one position. to_buffers copies the slots back unrotated.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/lane_access.hpp"

namespace ovira {

namespace rb_detail {
// Element i of a ring's oldest-first window, or 0.0 past the values it holds.
inline double window_at(const Buffer<double>& b, std::uint64_t i) {
  if (i >= b.count) return 0.0;
  if (b.count != b.capacity) return b.vals[i];
  std::uint64_t s = b.index + i;
  if (s >= b.capacity) s -= b.capacity;
  return b.vals[s];
}
}  // namespace rb_detail

template <std::size_t L>
struct SimdBuffer {
  using V = lanes_t<L>;
  static constexpr std::size_t lanes = L;

  std::vector<V> vals;
  std::uint64_t index = 0;
  std::uint64_t capacity = 0;
  std::uint64_t count = 0;
  std::uint64_t prev_idx = 0;

  // Gathers lane l from buffer_of(l) (a const Buffer<double>&), l = 0 .. L-1.
  // All lanes take the capacity of lane 0; the users' lanes are full and share
  // it. A lane holding fewer values is padded with 0.0 in its newest slots.
  template <class F>
  static SimdBuffer gather(F&& buffer_of) {
    SimdBuffer s;
    const Buffer<double>& first = buffer_of(std::size_t{0});
    s.capacity = first.capacity;
    s.vals.resize(static_cast<std::size_t>(s.capacity));
    std::array<const Buffer<double>*, L> src;
    for (std::size_t l = 0; l < L; ++l) src[l] = &buffer_of(l);
    for (std::uint64_t i = 0; i < s.capacity; ++i)
      s.vals[i] = rb_detail::gather<V>([&](std::size_t l) { return rb_detail::window_at(*src[l], i); });
    s.index = 0;
    s.count = first.count < s.capacity ? first.count : s.capacity;
    s.prev_idx = s.capacity - 1;
    return s;
  }
  // The lane buffers in lane order (at least L; only the first L are read).
  static SimdBuffer from_buffers(std::span<const Buffer<double>* const> bufs) {
    OVIRA_CHECK(bufs.size() >= L);
    return gather([&](std::size_t l) -> const Buffer<double>& { return *bufs[l]; });
  }

  void push(const V& v) {
    vals[index] = v;
    prev_idx = index;
    index = index + 1 == capacity ? 0 : index + 1;
    if (count < capacity) ++count;
  }
  const V& oldest() const { return vals[index]; }
  const V& back(std::uint64_t k) const { return vals[rb_detail::back_slot(index, capacity, k)]; }

  // Writes lane l into `out` (all five fields), reusing its storage.
  void store(std::size_t l, Buffer<double>& out) const {
    out.vals.resize(vals.size());
    for (std::size_t i = 0; i < vals.size(); ++i) out.vals[i] = rb_detail::lane(vals[i], l);
    out.index = index;
    out.capacity = capacity;
    out.count = count;
    out.prev_idx = prev_idx;
  }
  // One Buffer per lane, lane 0 first, slots in storage order.
  std::array<Buffer<double>, L> to_buffers() const {
    std::array<Buffer<double>, L> out;
    for (auto& b : out) {
      b.vals.resize(vals.size());
      b.index = index;
      b.capacity = capacity;
      b.count = count;
      b.prev_idx = prev_idx;
    }
    alignas(64) double tmp[L];
    for (std::size_t i = 0; i < vals.size(); ++i) {
      rb_detail::spill(vals[i], tmp);
      for (std::size_t l = 0; l < L; ++l) out[l].vals[i] = tmp[l];
    }
    return out;
  }
};

}  // namespace ovira
