/*
 * Builds the messages for the ring checks, where "" means the invariant holds. check_ring and the
 * callers chain the checks so that only the first failure is reported. Capacity comes first, so a
 * zero capacity is reported as such rather than as an index that is not below 0.
 */
#include "ring_buffer/ring_checks.hpp"

namespace ovira::rb_detail {

namespace {
std::string num(std::uint64_t x) { return std::to_string(x); }
}  // namespace

std::string check_capacity(std::uint64_t capacity) {
  if (capacity == 0) return "`capacity` is 0, expected at least 1";
  return {};
}

// With per_slot 2 and capacity 3, got 6 passes (6 % 2 == 0, 6 / 2 == 3), while got 7 fails the
// remainder test and got 8 fails the quotient.
std::string check_length(std::string_view label, std::size_t got, std::uint64_t capacity, unsigned per_slot) {
  // got == per_slot * capacity, without forming a product that could wrap.
  const bool fits = got % per_slot == 0 && got / per_slot == capacity;
  if (fits) return {};
  std::string s(label);
  s += " holds " + num(got) + " values, expected ";
  // Any per_slot other than 1 is worded as "twice".
  if (per_slot == 1) return s + "`capacity` " + num(capacity);
  return s + "twice `capacity` " + num(capacity);
}

std::string check_positions(std::uint64_t limit, std::string_view limit_name, std::uint64_t index,
                            std::uint64_t count, const std::uint64_t* prev_idx) {
  auto below = [&](const char* key, std::uint64_t v) {
    return std::string("`") + key + "` " + num(v) + " is not below " + std::string(limit_name) + " " + num(limit);
  };
  // A full ring has count equal to the limit, so count may reach it, but index and prev_idx must
  // stay strictly below. A null prev_idx skips its test.
  if (index >= limit) return below("index", index);
  if (count > limit) return "`count` " + num(count) + " exceeds " + std::string(limit_name) + " " + num(limit);
  if (prev_idx && *prev_idx >= limit) return below("prev_idx", *prev_idx);
  return {};
}

std::string check_ring(std::size_t stored, std::uint64_t capacity, std::uint64_t index, std::uint64_t count,
                       std::uint64_t prev_idx, unsigned per_slot) {
  std::string p = check_capacity(capacity);
  if (p.empty()) p = check_length("`vals`", stored, capacity, per_slot);
  if (p.empty()) p = check_positions(capacity, "`capacity`", index, count, &prev_idx);
  return p;
}

std::string check_full(std::string_view prefix, std::uint64_t capacity, std::uint64_t index, std::uint64_t count,
                       std::uint64_t prev_idx) {
  const std::string f = "`" + std::string(prefix);
  if (count != capacity) return f + "count` " + num(count) + " is not " + f + "capacity` " + num(capacity);
  // The slot before index wraps at 0. With capacity 4, index 0 needs prev_idx 3, and index 2 needs
  // prev_idx 1.
  const std::uint64_t newest = index == 0 ? capacity - 1 : index - 1;
  if (prev_idx != newest) return f + "prev_idx` " + num(prev_idx) + " is not the slot before " + f + "index` " + num(index);
  return {};
}

std::string fixed_length_text(std::string_view what, std::size_t got) {
  return "invalid length " + num(got) + ", expected " + std::string(what) + " array of length N";
}

}  // namespace ovira::rb_detail
