#pragma once
// LaneRings<L, N, K>: the form in which the Hilbert family's kernels step K
// full FixedRingBuffers of N values for L states at once (L = 1: doubles; the
// whole run and the continuation use it too). The ring is held twice over
// (slot j and j + N hold the same value) with its newest value at slot
// `at` + N, so the value k pushes back is slot at + N - k: reads need no wrap.
// Rings pushed together share `at` (one position for the bar's pushes).
//
// A gather lays every lane out oldest first (value j of a lane at slot j);
// the matching scatter writes lane l back into the state it came from at the
// positions the scalar pushes would have reached: value j goes to slot
// (from + j) mod N, `from` being that ring's index at the gather, and the
// ring's index becomes index_after(from). A state that went through lanes is
// thus the state the scalar step leaves, ring positions included, provided
// the scatter is handed the states the gather read, unchanged in between.
// (Where a batch form's states keep their rings afterwards is the
// descriptor's Rings, drivers/ring_layout.hpp.)
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/lanes.hpp"
#include "ring_buffer/fixed_ring_buffer.hpp"
#include "ring_buffer/lane_access.hpp"

namespace ovira::hilbert {

// Value j (j = 0 the oldest) of a ring read as full: every slot counts as
// held, whatever its `count` says.
template <class T, std::size_t N>
const T& oldest_first(const FixedRingBuffer<T, N>& r, std::size_t j) {
  std::uint64_t slot = r.index + j;
  if (slot >= N) slot -= N;
  return r.vals[static_cast<std::size_t>(slot)];
}

// A ring read from a text or built by a warm-up that every kernel may step:
// its position in range. The steps read every slot as part of a full window
// and neither read nor change `count`, so a ring read with a `count` below N
// steps like a full one and keeps that `count`.
template <class T, std::size_t N>
bool steppable(const FixedRingBuffer<T, N>& r) {
  return r.index < N;
}

// K rings of N values pushed together (once per bar each), sharing one
// position.
template <std::size_t L, std::size_t N, std::size_t K = 1>
struct LaneRings {
  using V = lanes_t<L>;
  std::array<std::array<V, 2 * N>, K> v;
  std::size_t at = N - 1;  // slot of the newest value (0 .. N - 1)

  // The value of `ring` pushed k pushes before the newest (k = 0 the newest, k < N).
  V back(std::size_t ring, std::size_t k) const { return v[ring][at + N - k]; }

  // One bar's pushes: next() moves to the next slot and returns the bar's
  // view, whose put() writes each ring's new value (before that ring's
  // back(0) is read). The view holds the position in a local, so a kernel's
  // loop keeps it in a register.
  struct Bar {
    std::array<std::array<V, 2 * N>, K>& v;
    std::size_t n;  // slot of the newest value in the upper copy
    void put(std::size_t ring, const V& x) const { v[ring][n] = v[ring][n - N] = x; }
    V back(std::size_t ring, std::size_t k) const { return v[ring][n - k]; }
  };
  Bar next() {
    at = at == N - 1 ? 0 : at + 1;
    return Bar{v, at + N};
  }

  // Fills `ring` from value_of(l, j): lane l's j-th oldest value, for
  // l < lanes (lanes beyond hold 0.0). Every ring of a gather is filled.
  template <class ValueOf>
  void gather(std::size_t ring, std::size_t lanes, ValueOf&& value_of) {
    for (std::size_t j = 0; j < N; ++j) {
      v[ring][j] = v[ring][j + N] =
          rb_detail::gather<V>([&](std::size_t l) { return l < lanes ? value_of(l, j) : 0.0; });
    }
    at = N - 1;
  }
  // put(slot, value) for every slot of lane l's scalar ring, whose index was
  // `from` at the gather.
  template <class Put>
  void store_lane(std::size_t ring, std::size_t l, std::uint64_t from, Put&& put) const {
    for (std::size_t j = 0; j < N; ++j) {
      std::uint64_t slot = from + j;
      if (slot >= N) slot -= N;
      put(static_cast<std::size_t>(slot), rb_detail::lane(v[ring][j], l));
    }
  }
  // The scalar ring's index after the pushes since the gather.
  std::uint64_t index_after(std::uint64_t from) const {
    const std::uint64_t i = from + at + 1;
    return i >= N ? i - N : i;
  }

  // Ring `ring` from the rings ring_of(*refs[l]) (FixedRingBuffer<double, N>),
  // each read as full.
  template <class Refs, class RingOf>
  void gather_from(std::size_t ring, const Refs& refs, RingOf&& ring_of) {
    gather(ring, refs.size(), [&](std::size_t l, std::size_t j) { return oldest_first(ring_of(*refs[l]), j); });
  }
  // Writes ring `ring` of every lane back into ring_of(*refs[l]), the rings
  // it was gathered from, and moves their index.
  template <class Refs, class RingOf>
  void scatter_to(std::size_t ring, const Refs& refs, RingOf&& ring_of) const {
    for (std::size_t l = 0; l < refs.size(); ++l) {
      FixedRingBuffer<double, N>& r = ring_of(*refs[l]);
      store_lane(ring, l, r.index, [&](std::size_t slot, double x) { r.vals[slot] = x; });
      r.index = index_after(r.index);
    }
  }
};

}  // namespace ovira::hilbert
