#pragma once
// Invariant checks for rings read from state texts. A state text is outside
// input: pushes and window reads index slots without range checks, so every
// reader refuses a text whose positions or lengths do not fit. Each function
// returns "" when the invariant holds, else a short message naming the field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovira::rb_detail {

// capacity >= 1.
std::string check_capacity(std::uint64_t capacity);
// A stored list of `got` values must hold per_slot * capacity values
// (per_slot is 2 for the doubled storage of the mirror rings).
std::string check_length(std::string_view label, std::size_t got, std::uint64_t capacity, unsigned per_slot = 1);
// index < limit, prev_idx < limit (when given), count <= limit. `limit_name`
// names the limit in the message ("`capacity`", "the window length").
std::string check_positions(std::uint64_t limit, std::string_view limit_name, std::uint64_t index,
                            std::uint64_t count, const std::uint64_t* prev_idx);
// The usual ring with a `capacity` field: capacity, one stored list, positions.
std::string check_ring(std::size_t stored, std::uint64_t capacity, std::uint64_t index, std::uint64_t count,
                       std::uint64_t prev_idx, unsigned per_slot = 1);
// A ring the continuation reads as a full window: count == capacity and
// prev_idx the slot before index. `prefix` names the ring's field in the
// messages ("buffer." gives "`buffer.count` 1 is not `buffer.capacity` 2").
std::string check_full(std::string_view prefix, std::uint64_t capacity, std::uint64_t index, std::uint64_t count,
                       std::uint64_t prev_idx);
// "invalid length {got}, expected {what} array of length N": a fixed ring's
// list of the wrong length (N is written as the letter, whatever the size).
std::string fixed_length_text(std::string_view what, std::size_t got);

}  // namespace ovira::rb_detail
