#pragma once
// MirrorBuffer: a ring of float64 that keeps every value twice, `capacity`
// slots apart, so the last `capacity` values always stand in one contiguous
// run oldest first: vals[index .. index + capacity). Window scans (extreme
// searches) then need no split at the wrap; a push costs two stores.
//
// push leaves `count` alone: the owner's warm-up sets it to the number of
// values it pushed (the capacity), and nothing after the warm-up reads it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace ovira {

struct MirrorBuffer {
  std::vector<double> vals;  // 2 * capacity; vals[s] == vals[s + capacity]
  std::uint64_t index = 0;
  std::uint64_t capacity = 0;
  std::uint64_t count = 0;
  std::uint64_t prev_idx = 0;

  MirrorBuffer() = default;
  // 2 * capacity zeros; callers pass a capacity of at least 1.
  explicit MirrorBuffer(std::uint64_t cap) : vals(static_cast<std::size_t>(2 * cap), 0.0), capacity(cap) {}

  void push(double x) {
    vals[index] = x;
    vals[index + capacity] = x;
    prev_idx = index;
    index = index + 1 == capacity ? 0 : index + 1;
  }

  // The last `capacity` values, oldest first (zeros stand in for slots not yet written).
  std::span<const double> window() const {
    return {vals.data() + index, static_cast<std::size_t>(capacity)};
  }
  double newest() const { return vals[prev_idx]; }

  bool operator==(const MirrorBuffer&) const = default;

  // JSON: {"vals":[2 * capacity values],"index":i,"capacity":c,"count":n,
  // "prev_idx":p}. Object form only; other keys skipped; a repeated key takes
  // its last value. A text is refused unless its positions fit and its two
  // halves mirror each other (the window read relies on both).
  static constexpr json::Rules json_rules{"a MirrorBuffer struct", false, json::Unknown::Skip,
                                          json::Repeat::LastWins};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("vals", &MirrorBuffer::vals), json::field("index", &MirrorBuffer::index),
                           json::field("capacity", &MirrorBuffer::capacity),
                           json::field("count", &MirrorBuffer::count),
                           json::field("prev_idx", &MirrorBuffer::prev_idx));
  }
  std::string json_check() const;
};

// The mirror buffers of L lanes pushed in place during one kernel call: each
// lane keeps its own position and capacity (lanes stand at different places of
// their windows, or have windows of different lengths). `keep` writes the
// positions back after a call of `steps` pushes.
template <std::size_t L>
struct MirrorLanes {
  std::array<double*, L> vals{};
  std::array<std::size_t, L> index{}, cap{};

  explicit MirrorLanes(const std::array<MirrorBuffer*, L>& bufs) {
    for (std::size_t l = 0; l < L; ++l) {
      vals[l] = bufs[l]->vals.data();
      index[l] = static_cast<std::size_t>(bufs[l]->index);
      cap[l] = static_cast<std::size_t>(bufs[l]->capacity);
    }
  }
  // Lane l's value x[l] into lane l's buffer.
  void push(const double* x) {
    for (std::size_t l = 0; l < L; ++l) {
      vals[l][index[l]] = x[l];
      vals[l][index[l] + cap[l]] = x[l];
      index[l] = index[l] + 1 == cap[l] ? 0 : index[l] + 1;
    }
  }
  // Lane l's window, oldest first (cap[l] values).
  const double* window(std::size_t l) const { return vals[l] + index[l]; }
  void keep(const std::array<MirrorBuffer*, L>& bufs, std::size_t steps) const {
    if (steps == 0) return;
    for (std::size_t l = 0; l < L; ++l) {
      bufs[l]->index = index[l];
      bufs[l]->prev_idx = index[l] == 0 ? bufs[l]->capacity - 1 : index[l] - 1;
    }
  }
};

}  // namespace ovira
