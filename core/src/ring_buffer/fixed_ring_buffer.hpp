#pragma once
// FixedRingBuffer<T, N>: a ring whose capacity N is part of the type, held
// inline in its owner (no allocation to create, copy or push). The value k
// pushes before the newest sits at slot (index - 1 - k) mod N.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "ring_buffer/lane_access.hpp"
#include "ring_buffer/ring_checks.hpp"

namespace ovira {

template <class T, std::size_t N>
struct FixedRingBuffer {
  static_assert(N >= 1, "a ring needs at least one slot");
  static constexpr std::size_t capacity = N;

  std::array<T, N> vals{};
  std::uint64_t index = 0;
  std::uint64_t count = 0;

  bool full() const { return count >= N; }

  void push(const T& v) {
    vals[index] = v;
    index = index + 1 == N ? 0 : index + 1;
    if (count < N) ++count;
  }

  // The value pushed k pushes before the newest (k = 0 is the newest), k < N.
  const T& back(std::uint64_t k) const { return vals[rb_detail::back_slot(index, N, k)]; }
  // The value the next push overwrites (the oldest once full).
  const T& oldest() const { return vals[index]; }

  // The window, oldest first.
  std::vector<T> to_vec() const {
    std::vector<T> out;
    if (count == 0) return out;
    if (count >= N) {
      out.reserve(N);
      out.insert(out.end(), vals.begin() + static_cast<std::ptrdiff_t>(index), vals.end());
      out.insert(out.end(), vals.begin(), vals.begin() + static_cast<std::ptrdiff_t>(index));
    } else {
      out.assign(vals.begin(), vals.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return out;
  }

  bool operator==(const FixedRingBuffer&) const = default;

  // Positions of a text that was read: push and reads index slots unchecked.
  std::string json_check() const {
    return rb_detail::check_positions(N, "the window length", index, count, nullptr);
  }
};

// The reader's view of a FixedRingBuffer text: `vals` of any length, judged
// against N only once every key is known to be present.
template <class T>
struct FixedRingBufferText {
  std::vector<T> vals;
  std::uint64_t index = 0;
  std::uint64_t count = 0;
  static constexpr json::Rules json_rules{"struct FixedRingBuffer", false, json::Unknown::Refuse,
                                          json::Repeat::LastWins};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("vals", &FixedRingBufferText::vals),
                           json::field("index", &FixedRingBufferText::index),
                           json::field("count", &FixedRingBufferText::count));
  }
};

}  // namespace ovira

namespace ovira::json {
// {"vals":[N values in storage order],"index":i,"count":n}. Object form only;
// any other key refused; a repeated key takes its last value; a `vals` list
// of another length than N refused after the missing-key check.
template <class T, std::size_t N>
struct Codec<FixedRingBuffer<T, N>> {
  static void write(Writer& w, const FixedRingBuffer<T, N>& b) {
    w.raw('{');
    w.key("vals");
    Codec<std::array<T, N>>::write(w, b.vals);
    w.raw(',');
    w.key("index");
    w.u64(b.index);
    w.raw(',');
    w.key("count");
    w.u64(b.count);
    w.raw('}');
  }
  static bool read(Reader& r, FixedRingBuffer<T, N>& out) {
    FixedRingBufferText<T> t;
    if (!Codec<FixedRingBufferText<T>>::read(r, t)) return false;
    if (t.vals.size() != N) return r.fail(rb_detail::fixed_length_text("vals", t.vals.size()));
    FixedRingBuffer<T, N> b;
    for (std::size_t i = 0; i < N; ++i) b.vals[i] = t.vals[i];
    b.index = t.index;
    b.count = t.count;
    return json::accept(r, std::move(b), out);
  }
};
}  // namespace ovira::json
