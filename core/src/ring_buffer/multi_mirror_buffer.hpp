#pragma once
// MultiMirrorBuffer<L>: the lane form of MirrorBuffer for the by-asset
// kernels. One doubled row per lane and one shared position, so a push is two
// stores per lane and one position update, and every lane's window stays one
// contiguous run: row(l)[index .. index + capacity).
//
// from_buffers re-lays every lane's window oldest first from slot 0 (index 0,
// prev_idx capacity-1, count capacity), so series that stood at different
// positions share one; to_buffers copies the rows back unrotated.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "ring_buffer/lane_access.hpp"
#include "ring_buffer/mirror_buffer.hpp"

namespace ovira {

template <std::size_t L>
struct MultiMirrorBuffer {
  using V = lanes_t<L>;
  static constexpr std::size_t lanes = L;

  std::array<std::vector<double>, L> vecs;  // each 2 * capacity, mirrored
  std::uint64_t index = 0;
  std::uint64_t capacity = 0;
  std::uint64_t count = 0;
  std::uint64_t prev_idx = 0;

  // Gathers lane l from buffer_of(l) (a const MirrorBuffer&). Every lane takes
  // lane 0's capacity, which the users' lanes all share.
  template <class F>
  static MultiMirrorBuffer gather(F&& buffer_of) {
    MultiMirrorBuffer m;
    const std::uint64_t c = buffer_of(std::size_t{0}).capacity;
    m.capacity = c;
    for (std::size_t l = 0; l < L; ++l) {
      const MirrorBuffer& b = buffer_of(l);
      // A lane of another capacity breaks the callers' contract; reading its
      // window as c values could leave its storage.
      OVIRA_CHECK(b.capacity == c && b.index < c && b.vals.size() == 2 * c);
      const double* w = b.vals.data() + b.index;
      std::vector<double>& row = m.vecs[l];
      row.resize(static_cast<std::size_t>(2 * c));
      std::copy(w, w + c, row.begin());
      std::copy(w, w + c, row.begin() + static_cast<std::ptrdiff_t>(c));
    }
    m.index = 0;
    m.count = c;
    m.prev_idx = c - 1;
    return m;
  }
  // The lane buffers in lane order (at least L; only the first L are read).
  static MultiMirrorBuffer from_buffers(std::span<const MirrorBuffer* const> bufs) {
    OVIRA_CHECK(bufs.size() >= L);
    return gather([&](std::size_t l) -> const MirrorBuffer& { return *bufs[l]; });
  }

  void push(const V& x) {
    alignas(64) double tmp[L];
    rb_detail::spill(x, tmp);
    const std::size_t i = static_cast<std::size_t>(index), c = static_cast<std::size_t>(capacity);
    for (std::size_t l = 0; l < L; ++l) {
      double* row = vecs[l].data();
      row[i] = tmp[l];
      row[i + c] = tmp[l];
    }
    prev_idx = index;
    index = index + 1 == capacity ? 0 : index + 1;
  }

  // Lane l's last `capacity` values, oldest first.
  std::span<const double> window(std::size_t l) const {
    return {vecs[l].data() + index, static_cast<std::size_t>(capacity)};
  }
  double newest(std::size_t l) const { return vecs[l][prev_idx]; }

  // Writes lane l into `out` (all five fields), reusing its storage.
  void store(std::size_t l, MirrorBuffer& out) const {
    out.vals.assign(vecs[l].begin(), vecs[l].end());
    out.index = index;
    out.capacity = capacity;
    out.count = count;
    out.prev_idx = prev_idx;
  }
  std::array<MirrorBuffer, L> to_buffers() const {
    std::array<MirrorBuffer, L> out;
    for (std::size_t l = 0; l < L; ++l) store(l, out[l]);
    return out;
  }
};

}  // namespace ovira
