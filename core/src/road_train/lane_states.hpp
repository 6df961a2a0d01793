#pragma once
// Building blocks of the indicators' load_states / store_states and of their
// kernels' per-step column access.
//
// The convention every indicator follows for its lane form:
//
//   template <std::size_t L> struct SimdState { lanes_t<L> sum, multiplier; };
//
//   template <std::size_t L, class Refs>       // Refs: up to L State pointers
//   SimdState<L> load_states(const Refs& s) {
//     return {gather_field<L>(s, &State::sum), gather_field<L>(s, &State::multiplier)};
//   }
//   template <std::size_t L, class Refs>
//   void store_states(const SimdState<L>& v, const Refs& s) {
//     scatter_field<L>(v.sum, s, &State::sum);       // only the fields a step changes
//   }
//
// `Refs` is anything indexable holding State pointers: a group's `states`, or
// `project_states(g.states, &Outer::inner)` for a state embedded in another one.
// Lanes beyond refs.size() gather as 0 and are not scattered.
#include <array>
#include <cstddef>
#include <type_traits>

#include "common/error.hpp"
#include "common/lanes.hpp"

namespace ovira {

// Lane l = refs[l]->*field (double fields), 0 beyond refs.size().
template <std::size_t L, class Refs, class S>
lanes_t<L> gather_field(const Refs& refs, double S::*field) {
  const std::size_t n = refs.size();
  OVIRA_CHECK(n <= L);
  if constexpr (L == 1) {
    return n ? refs[0]->*field : 0.0;
  } else {
    alignas(16) double tmp[L] = {};
    for (std::size_t l = 0; l < n; ++l) tmp[l] = refs[l]->*field;
    return Lanes<L>::load(tmp);
  }
}

// refs[l]->*field = lane l, for l < refs.size().
template <std::size_t L, class Refs, class S>
void scatter_field(const lanes_t<L>& v, const Refs& refs, double S::*field) {
  const std::size_t n = refs.size();
  OVIRA_CHECK(n <= L);
  if constexpr (L == 1) {
    if (n) refs[0]->*field = v;
  } else {
    alignas(16) double tmp[L];
    v.store(tmp);
    for (std::size_t l = 0; l < n; ++l) refs[l]->*field = tmp[l];
  }
}

// Lane l = at(*refs[l]) for a double that no member pointer reaches (an
// element of an array field), 0 beyond refs.size().
template <std::size_t L, class Refs, class At>
lanes_t<L> gather_with(const Refs& refs, At&& at) {
  const std::size_t n = refs.size();
  OVIRA_CHECK(n <= L);
  if constexpr (L == 1) {
    return n ? at(*refs[0]) : 0.0;
  } else {
    alignas(16) double tmp[L] = {};
    for (std::size_t l = 0; l < n; ++l) tmp[l] = at(*refs[l]);
    return Lanes<L>::load(tmp);
  }
}

// at(*refs[l]) = lane l, for l < refs.size().
template <std::size_t L, class Refs, class At>
void scatter_with(const lanes_t<L>& v, const Refs& refs, At&& at) {
  const std::size_t n = refs.size();
  OVIRA_CHECK(n <= L);
  if constexpr (L == 1) {
    if (n) at(*refs[0]) = v;
  } else {
    alignas(16) double tmp[L];
    v.store(tmp);
    for (std::size_t l = 0; l < n; ++l) at(*refs[l]) = tmp[l];
  }
}

// A flag field as a lane mask: lane l set where refs[l]->*field is true,
// clear beyond refs.size().
template <std::size_t L, class Refs, class S>
mask_t<L> gather_mask(const Refs& refs, bool S::*field) {
  const std::size_t n = refs.size();
  OVIRA_CHECK(n <= L);
  if constexpr (L == 1) {
    return n ? refs[0]->*field : false;
  } else {
    alignas(16) double tmp[L] = {};
    for (std::size_t l = 0; l < n; ++l) tmp[l] = refs[l]->*field ? 1.0 : 0.0;
    return Lanes<L>::load(tmp) != Lanes<L>::splat(0.0);
  }
}

// refs[l]->*field = lane l of the mask, for l < refs.size().
template <std::size_t L, class Refs, class S>
void scatter_mask(const mask_t<L>& m, const Refs& refs, bool S::*field) {
  const std::size_t n = refs.size();
  OVIRA_CHECK(n <= L);
  for (std::size_t l = 0; l < n; ++l) refs[l]->*field = lane_set(m, l);
}

// Any field as a plain array of L values (counters, flags, positions).
template <std::size_t L, class Refs, class S, class T>
std::array<T, L> gather_values(const Refs& refs, T S::*field) {
  const std::size_t n = refs.size();
  OVIRA_CHECK(n <= L);
  std::array<T, L> out{};
  for (std::size_t l = 0; l < n; ++l) out[l] = refs[l]->*field;
  return out;
}
template <std::size_t L, class Refs, class S, class T>
void scatter_values(const std::array<T, L>& v, const Refs& refs, T S::*field) {
  const std::size_t n = refs.size();
  OVIRA_CHECK(n <= L);
  for (std::size_t l = 0; l < n; ++l) refs[l]->*field = v[l];
}

// Pointers to a state embedded in each lane's state, for the embedded state's
// own load_states / store_states.
template <class S, class Inner, std::size_t L>
std::array<Inner*, L> project_states(const std::array<S*, L>& refs, Inner S::*member) {
  std::array<Inner*, L> out{};
  for (std::size_t l = 0; l < L; ++l) out[l] = refs[l] ? &(refs[l]->*member) : nullptr;
  return out;
}

// Element i of every lane's view, as one lane value (ptrs from input_ptrs).
template <std::size_t L>
inline lanes_t<L> load_column(const std::array<const double*, L>& ptrs, std::size_t i) {
  if constexpr (L == 1) {
    return ptrs[0][i];
  } else {
    alignas(16) double tmp[L];
    for (std::size_t l = 0; l < L; ++l) tmp[l] = ptrs[l][i];
    return Lanes<L>::load(tmp);
  }
}

// Writes lane l of v to element i of lane l's view (ptrs from output_ptrs).
template <std::size_t L>
inline void store_column(const std::array<double*, L>& ptrs, std::size_t i, const lanes_t<L>& v) {
  if constexpr (L == 1) {
    ptrs[0][i] = v;
  } else {
    alignas(16) double tmp[L];
    v.store(tmp);
    for (std::size_t l = 0; l < L; ++l) ptrs[l][i] = tmp[l];
  }
}

}  // namespace ovira
