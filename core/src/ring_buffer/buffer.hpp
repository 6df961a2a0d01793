#pragma once
// Buffer<T>: the ring of the last `capacity` values, capacity chosen at run
// time. A push writes one slot and never allocates; the value about to leave
// the window (vals[index] once full) can be read before it is overwritten.
//
// Layout: while filling, the values sit in slots 0 .. count-1 oldest first and
// index == count; once full, the oldest value is in slot `index`. prev_idx is
// the slot of the newest value.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "ring_buffer/lane_access.hpp"
#include "ring_buffer/ring_checks.hpp"

namespace ovira {

template <class T>
struct Buffer {
  std::vector<T> vals;
  std::uint64_t index = 0;
  std::uint64_t capacity = 0;
  std::uint64_t count = 0;
  std::uint64_t prev_idx = 0;

  Buffer() = default;
  // `capacity` zero slots; callers pass a capacity of at least 1.
  explicit Buffer(std::uint64_t cap) : vals(static_cast<std::size_t>(cap), T{}), capacity(cap) {}

  bool full() const { return count == capacity; }

  void push(const T& v) {
    vals[index] = v;
    prev_idx = index;
    index = index + 1 == capacity ? 0 : index + 1;
    if (count < capacity) ++count;
  }

  // The value the next push overwrites: once full, the oldest of the window.
  const T& oldest() const { return vals[index]; }
  // The value pushed k pushes before the newest (k = 0 is the newest), k < capacity.
  const T& back(std::uint64_t k) const { return vals[rb_detail::back_slot(index, capacity, k)]; }

  // The window, oldest first.
  std::vector<T> to_vec() const {
    std::vector<T> out;
    if (count == 0) return out;
    if (count == capacity) {
      out.reserve(vals.size());
      out.insert(out.end(), vals.begin() + static_cast<std::ptrdiff_t>(index), vals.end());
      out.insert(out.end(), vals.begin(), vals.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
      out.assign(vals.begin(), vals.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return out;
  }

  bool operator==(const Buffer&) const = default;

  // JSON: {"vals":[...],"index":i,"capacity":c,"count":n,"prev_idx":p}, slots
  // in storage order. Object form only; other keys skipped; a repeated key
  // takes its last value.
  static constexpr json::Rules json_rules{"a Buffer struct", false, json::Unknown::Skip, json::Repeat::LastWins};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("vals", &Buffer::vals), json::field("index", &Buffer::index),
                           json::field("capacity", &Buffer::capacity), json::field("count", &Buffer::count),
                           json::field("prev_idx", &Buffer::prev_idx));
  }
  std::string json_check() const { return rb_detail::check_ring(vals.size(), capacity, index, count, prev_idx); }
  // For an embedding state whose continuation reads the ring as a full
  // window: rb_detail::check_full, the fields named `<prefix>count` etc.
  std::string check_full(std::string_view prefix) const {
    return rb_detail::check_full(prefix, capacity, index, count, prev_idx);
  }
};

}  // namespace ovira
