#pragma once
// UnsyncMultiBuffer<L>: the lane form of Buffer<double> for the by-option
// kernels, whose lanes have periods of their own. Each lane keeps its own row
// and its own position; conversions copy rows and positions unchanged, so a
// series regrouped in a later segment resumes exactly where it stopped.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/lane_access.hpp"

namespace ovira {

template <std::size_t L>
struct UnsyncMultiBuffer {
  using V = lanes_t<L>;
  using Pos = std::array<std::uint64_t, L>;
  static constexpr std::size_t lanes = L;

  std::array<std::vector<double>, L> vecs;  // row l: capacity[l] slots
  Pos index{};
  Pos capacity{};
  Pos count{};
  Pos prev_idx{};

  // Copies lane l from buffer_of(l) (a const Buffer<double>&), unrotated.
  template <class F>
  static UnsyncMultiBuffer gather(F&& buffer_of) {
    UnsyncMultiBuffer u;
    for (std::size_t l = 0; l < L; ++l) {
      const Buffer<double>& b = buffer_of(l);
      OVIRA_CHECK(b.capacity >= 1 && b.vals.size() == b.capacity && b.index < b.capacity);
      u.vecs[l] = b.vals;
      u.index[l] = b.index;
      u.capacity[l] = b.capacity;
      u.count[l] = b.count;
      u.prev_idx[l] = b.prev_idx;
    }
    return u;
  }
  // Exactly L lane buffers, lane 0 first.
  static UnsyncMultiBuffer from_buffers(std::span<const Buffer<double>* const> bufs) {
    OVIRA_CHECK(bufs.size() == L);
    return gather([&](std::size_t l) -> const Buffer<double>& { return *bufs[l]; });
  }

  // Lane l's slot at its own index: before a push the value it overwrites
  // (capacity[l] pushes old), after a push the oldest value still held.
  double oldest(std::size_t l) const { return vecs[l][index[l]]; }
  V oldest_lanes() const {
    return rb_detail::gather<V>([&](std::size_t l) { return vecs[l][index[l]]; });
  }
  // Lane l's value k pushes before its newest, k < capacity[l].
  double back(std::size_t l, std::uint64_t k) const {
    return vecs[l][rb_detail::back_slot(index[l], capacity[l], k)];
  }

  // One value per lane, each at its lane's own position; count is not kept.
  void push(const V& x) {
    alignas(64) double tmp[L];
    rb_detail::spill(x, tmp);
    for (std::size_t l = 0; l < L; ++l) vecs[l][index[l]] = tmp[l];
    for (std::size_t l = 0; l < L; ++l) {
      prev_idx[l] = index[l];
      const std::uint64_t n = index[l] + 1;
      index[l] = n == capacity[l] ? 0 : n;
    }
  }

  void store(std::size_t l, Buffer<double>& out) const {
    out.vals.assign(vecs[l].begin(), vecs[l].end());
    out.index = index[l];
    out.capacity = capacity[l];
    out.count = count[l];
    out.prev_idx = prev_idx[l];
  }
  std::array<Buffer<double>, L> to_buffers() const {
    std::array<Buffer<double>, L> out;
    for (std::size_t l = 0; l < L; ++l) store(l, out[l]);
    return out;
  }
};

}  // namespace ovira
