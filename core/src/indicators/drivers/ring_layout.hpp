#pragma once
// How the batch forms hand back the rings of a state. A lane kernel may step
// a ring in place, re-laid for a lane group or copied back unrotated; what the
// caller gets is fixed per indicator, ring and batch form, whatever path a
// kernel call took (block or lane path, one lane or many):
//
//   Kept         where the pushes left it: the positions of the whole run.
//   OldestFirst  the window oldest first from slot 0: index 0, prev_idx
//                capacity - 1 (a lane group sharing one ring of the widest
//                window hands each lane its newest values so).
//   LastCall     as if every kernel call laid the ring out oldest first from
//                slot 0 before its bars: the oldest value at slot
//                (bars of the series' last kernel call) mod capacity.
//   GroupLead    at the position of its lane group's first lane, whose own
//                rings stay where they are (lanes aligned at one position).
//
// A descriptor lists its rings, each with its layout by asset and by option,
// as `using Rings = drivers::Rings<drivers::Ring<by asset, by option,
// &State::member, ...>, ...>;` (a member path reaches an embedded state's
// ring; a Rings in the list lists an embedded state's rings). Without Rings
// every ring is Kept. The road-train kernel (train_kernel.hpp) lays the rings
// of every lane out after each kernel call; the whole-input run and the
// continuation never do. Only full rings move (ring_layout.hpp in
// ring_buffer/); a window in age order is the same in every layout, so no
// output and no continuation changes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "common/error.hpp"
#include "ring_buffer/ring_layout.hpp"

namespace ovira::drivers {

enum class RingLayout { Kept, OldestFirst, LastCall, GroupLead };

// One ring of a state, at the end of the member path Path..., laid out as
// kByAsset in the by-asset form and as kByOption in the by-option form.
template <RingLayout kByAsset, RingLayout kByOption, auto... Path>
struct Ring {
  static_assert(sizeof...(Path) >= 1, "a ring is a member of the state");
  static constexpr RingLayout layout(bool by_option) { return by_option ? kByOption : kByAsset; }
  template <class S>
  static auto& of(S& s) {
    return (s .* ... .* Path);
  }
};

// The rings of a state: Ring entries, or the Rings of an embedded state.
template <class... R>
struct Rings {};

namespace ring_detail {

template <class T>
struct IsRings : std::false_type {};
template <class... R>
struct IsRings<Rings<R...>> : std::true_type {};

// f(ring, layout) for every ring of `s`, in declaration order.
template <bool kByOption, class... R, class S, class F>
void for_each_ring(Rings<R...>, S& s, F& f) {
  const auto one = [&](auto r) {
    using E = decltype(r);
    if constexpr (IsRings<E>::value)
      for_each_ring<kByOption>(r, s, f);
    else
      f(E::of(s), E::layout(kByOption));
  };
  (one(R{}), ...);
}

// The largest number of rings a state may list for GroupLead.
inline constexpr std::size_t kMaxLeadRings = 16;

}  // namespace ring_detail

template <class D>
concept HasRings = requires { typename D::Rings; };

// Lays out the rings of the states of one lane group after a kernel call of
// `steps` bars (states[0] is the group's first lane).
template <class D, bool kByOption, class State>
void lay_out_rings(std::span<State* const> states, std::uint64_t steps) {
  if constexpr (HasRings<D>) {
    typename D::Rings rings{};
    // GroupLead: the first lane's positions, ring by ring.
    std::array<std::uint64_t, ring_detail::kMaxLeadRings> lead{};
    std::size_t k = 0;
    auto note = [&](auto& ring, RingLayout) {
      OVIRA_CHECK(k < lead.size());
      lead[k++] = ring.index;
    };
    if (!states.empty()) ring_detail::for_each_ring<kByOption>(rings, *states[0], note);
    for (std::size_t l = 0; l < states.size(); ++l) {
      k = 0;
      auto place = [&](auto& ring, RingLayout how) {
        const std::uint64_t at = lead[k++];
        switch (how) {
          case RingLayout::Kept:
            break;
          case RingLayout::OldestFirst:
            lay_out_at(ring, 0);
            break;
          case RingLayout::LastCall:
            if (ring.capacity >= 1) lay_out_at(ring, steps % ring.capacity);
            break;
          case RingLayout::GroupLead:
            if (l != 0) lay_out_at(ring, at);
            break;
        }
      };
      ring_detail::for_each_ring<kByOption>(rings, *states[l], place);
    }
  }
}

}  // namespace ovira::drivers
