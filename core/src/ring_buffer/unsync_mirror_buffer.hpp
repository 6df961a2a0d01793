#pragma once
// UnsyncMirrorBuffer<L>: the lane form of MirrorBuffer for the by-option
// kernels, whose lanes have periods of their own. Each lane keeps its own
// doubled row and its own position; conversions copy rows and positions
// unchanged, so a series regrouped in a later segment resumes exactly.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "ring_buffer/lane_access.hpp"
#include "ring_buffer/mirror_buffer.hpp"

namespace ovira {

template <std::size_t L>
struct UnsyncMirrorBuffer {
  using V = lanes_t<L>;
  using Pos = std::array<std::uint64_t, L>;
  static constexpr std::size_t lanes = L;

  std::array<std::vector<double>, L> vecs;  // row l: 2 * capacity[l], mirrored
  Pos index{};
  Pos capacity{};
  Pos count{};
  Pos prev_idx{};

  // Copies lane l from buffer_of(l) (a const MirrorBuffer&), unrotated.
  template <class F>
  static UnsyncMirrorBuffer gather(F&& buffer_of) {
    UnsyncMirrorBuffer u;
    for (std::size_t l = 0; l < L; ++l) {
      const MirrorBuffer& b = buffer_of(l);
      OVIRA_CHECK(b.capacity >= 1 && b.vals.size() == 2 * b.capacity && b.index < b.capacity);
      u.vecs[l] = b.vals;
      u.index[l] = b.index;
      u.capacity[l] = b.capacity;
      u.count[l] = b.count;
      u.prev_idx[l] = b.prev_idx;
    }
    return u;
  }
  // Exactly L lane buffers, lane 0 first.
  static UnsyncMirrorBuffer from_buffers(std::span<const MirrorBuffer* const> bufs) {
    OVIRA_CHECK(bufs.size() == L);
    return gather([&](std::size_t l) -> const MirrorBuffer& { return *bufs[l]; });
  }

  // One value per lane, each at its lane's own position; count is not kept.
  void push(const V& x) {
    alignas(64) double tmp[L];
    rb_detail::spill(x, tmp);
    for (std::size_t l = 0; l < L; ++l) {
      double* row = vecs[l].data();
      row[index[l]] = tmp[l];
      row[index[l] + capacity[l]] = tmp[l];
    }
    for (std::size_t l = 0; l < L; ++l) {
      prev_idx[l] = index[l];
      const std::uint64_t n = index[l] + 1;
      index[l] = n == capacity[l] ? 0 : n;
    }
  }

  // Lane l's last capacity[l] values, oldest first.
  std::span<const double> window(std::size_t l) const {
    return {vecs[l].data() + index[l], static_cast<std::size_t>(capacity[l])};
  }
  double newest(std::size_t l) const { return vecs[l][prev_idx[l]]; }

  void store(std::size_t l, MirrorBuffer& out) const {
    out.vals.assign(vecs[l].begin(), vecs[l].end());
    out.index = index[l];
    out.capacity = capacity[l];
    out.count = count[l];
    out.prev_idx = prev_idx[l];
  }
  std::array<MirrorBuffer, L> to_buffers() const {
    std::array<MirrorBuffer, L> out;
    for (std::size_t l = 0; l < L; ++l) store(l, out[l]);
    return out;
  }
};

}  // namespace ovira
