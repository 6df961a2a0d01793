#pragma once
// The rings a lane kernel steps when every lane's state holds one full
// Buffer<double> (a ring of past values of its own, capacity fixed by the
// lane's options). Each form reads the slot the next push overwrites
// (`oldest`) and pushes without changing `count`; the one-lane and shared
// forms also read the value k pushes back (`back`).
//
// with_kernel_rings<L, kOwnPositions>(buffer_of, body) hands `body` the ring
// form for an L-lane kernel call and writes the rings back afterwards:
//  - one lane (whole input, continuation): the state's own ring, in place;
//  - lanes that share their options (by asset): one ring of lane vectors,
//    every lane laid out oldest first, so that one position serves all (the
//    rings come back in that rotation; they describe the same windows);
//  - lanes with options of their own (by option, kOwnPositions): each lane its
//    own row and position, copied back unrotated.
// with_state_rings(io, &State::ring, body) does the same for a kernel whose
// lane states keep the ring as a member, in the form the kernel's lanes call
// for (own positions where they share their input: by option). Where the
// batch forms then hand a ring back is the descriptor's Rings
// (drivers/ring_layout.hpp), laid out after each kernel call.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/lanes.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/simd_buffer.hpp"
#include "ring_buffer/unsync_multi_buffer.hpp"

namespace ovira {

// One lane: the slots in place, the position in locals for the kernel call
// (the kernel's output stores could alias the Buffer's fields as far as the
// compiler knows, which would send the position through memory every bar);
// keep() writes it back.
struct InPlaceRing {
  double* vals;
  std::uint64_t index, capacity;
  bool pushed = false;

  explicit InPlaceRing(Buffer<double>& b) : vals(b.vals.data()), index(b.index), capacity(b.capacity) {}
  double oldest() const { return vals[index]; }
  void push(double v) {
    vals[index] = v;
    index = index + 1 == capacity ? 0 : index + 1;
    pushed = true;
  }
  // The value pushed k pushes before the newest (k < capacity).
  double back(std::uint64_t k) const { return vals[rb_detail::back_slot(index, capacity, k)]; }
  void keep(Buffer<double>& b) const {
    if (!pushed) return;
    b.index = index;
    b.prev_idx = index == 0 ? capacity - 1 : index - 1;
  }
};

template <std::size_t L>
struct SharedRing {
  SimdBuffer<L> r;
  lanes_t<L> oldest() const { return r.oldest(); }
  void push(const lanes_t<L>& v) { r.push(v); }
  lanes_t<L> back(std::uint64_t k) const { return r.back(k); }
  void store(std::size_t l, Buffer<double>& out) const { r.store(l, out); }
};

template <std::size_t L>
struct OwnRings {
  UnsyncMultiBuffer<L> r;
  lanes_t<L> oldest() const { return r.oldest_lanes(); }
  void push(const lanes_t<L>& v) { r.push(v); }
  void store(std::size_t l, Buffer<double>& out) const { r.store(l, out); }
};

// buffer_of(l): lane l's Buffer<double>& (full, capacity at least 1).
template <std::size_t L, bool kOwnPositions, class BufferOf, class Body>
void with_kernel_rings(BufferOf&& buffer_of, Body&& body) {
  const auto of = [&](std::size_t l) -> const Buffer<double>& { return buffer_of(l); };
  if constexpr (L == 1) {
    Buffer<double>& b = buffer_of(std::size_t{0});
    OVIRA_CHECK(b.capacity >= 1 && b.vals.size() == b.capacity && b.index < b.capacity);
    InPlaceRing ring(b);
    body(ring);
    ring.keep(b);
  } else if constexpr (kOwnPositions) {
    OwnRings<L> ring{UnsyncMultiBuffer<L>::gather(of)};
    body(ring);
    for (std::size_t l = 0; l < L; ++l) ring.store(l, buffer_of(l));
  } else {
    SharedRing<L> ring{SimdBuffer<L>::gather(of)};
    body(ring);
    for (std::size_t l = 0; l < L; ++l) ring.store(l, buffer_of(l));
  }
}

// The ring of every lane state at the member `ring`.
template <class Io, class S, class Body>
void with_state_rings(const Io& io, Buffer<double> S::*ring, Body&& body) {
  with_kernel_rings<Io::kLanes, Io::kSharedInput>(
      [&](std::size_t l) -> Buffer<double>& { return io.states[l]->*ring; }, std::forward<Body>(body));
}

}  // namespace ovira
