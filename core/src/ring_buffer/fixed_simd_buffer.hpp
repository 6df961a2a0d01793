#pragma once
// FixedSimdBuffer<L, N>: the lane form of FixedRingBuffer<double, N> for the
// by-asset kernels. N lane vectors inline; one position for all lanes.
//
// from_buffers re-lays every lane oldest first from slot 0 and sets index 0,
// so rings that stood at different positions share one; to_buffers writes
// the slots back unrotated, in place.
#include <array>
#include <cstdint>
#include <span>

#include "common/error.hpp"
#include "ring_buffer/fixed_ring_buffer.hpp"
#include "ring_buffer/lane_access.hpp"

namespace ovira {

template <std::size_t L, std::size_t N>
struct FixedSimdBuffer {
  using V = lanes_t<L>;
  static constexpr std::size_t lanes = L;
  static constexpr std::size_t capacity = N;

  std::array<V, N> vals;
  std::uint64_t index = 0;
  std::uint64_t count = 0;

  FixedSimdBuffer() {
    for (auto& v : vals) v = splat<V>(0.0);
  }

  // Gathers lane l from ring_of(l) (a const FixedRingBuffer<double, N>&).
  // Slot k holds each lane's k-th oldest value, 0.0 past the values a lane
  // holds; count is lane 0's (the users' lanes are all full).
  template <class F>
  static FixedSimdBuffer gather(F&& ring_of) {
    FixedSimdBuffer s;
    std::array<const FixedRingBuffer<double, N>*, L> src;
    for (std::size_t l = 0; l < L; ++l) src[l] = &ring_of(l);
    for (std::size_t k = 0; k < N; ++k) {
      s.vals[k] = rb_detail::gather<V>([&](std::size_t l) {
        const auto& r = *src[l];
        if (k >= r.count) return 0.0;
        if (r.count < N) return r.vals[k];
        std::uint64_t slot = r.index + k;
        if (slot >= N) slot -= N;
        return r.vals[slot];
      });
    }
    s.index = 0;
    s.count = src[0]->count;
    return s;
  }
  // The lane rings in lane order (at least L; only the first L are read).
  static FixedSimdBuffer from_buffers(std::span<const FixedRingBuffer<double, N>* const> rings) {
    OVIRA_CHECK(rings.size() >= L);
    return gather([&](std::size_t l) -> const FixedRingBuffer<double, N>& { return *rings[l]; });
  }

  // The kernels step only full histories, so count stays as gathered.
  void push(const V& v) {
    vals[index] = v;
    index = index + 1 == N ? 0 : index + 1;
  }
  // The value pushed k pushes back (k = 0 is the newest), k < N.
  const V& back(std::uint64_t k) const { return vals[rb_detail::back_slot(index, N, k)]; }

  // Writes lane l into `out` in place: slots unrotated, index and count.
  void store(std::size_t l, FixedRingBuffer<double, N>& out) const {
    for (std::size_t k = 0; k < N; ++k) out.vals[k] = rb_detail::lane(vals[k], l);
    out.index = index;
    out.count = count;
  }
  // Writes lane l into rings[l] for each ring given (at most L).
  void to_buffers(std::span<FixedRingBuffer<double, N>* const> rings) const {
    OVIRA_CHECK(rings.size() <= L);
    alignas(64) double tmp[L];
    for (std::size_t k = 0; k < N; ++k) {
      rb_detail::spill(vals[k], tmp);
      for (std::size_t l = 0; l < rings.size(); ++l) rings[l]->vals[k] = tmp[l];
    }
    for (auto* r : rings) {
      r->index = index;
      r->count = count;
    }
  }
};

}  // namespace ovira
