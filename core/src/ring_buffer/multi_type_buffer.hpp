#pragma once
// MultiTypeBuffer: two parallel rings sharing one position, a row of float64
// and a row of float64 pairs (the Vortex window: true range, and (VM+, VM-)).
#include <cstdint>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "ring_buffer/lane_access.hpp"

namespace ovira {

struct MultiTypeRows {
  std::vector<double> values;
  std::vector<Pair> pairs;
  bool operator==(const MultiTypeRows&) const = default;
};

struct MultiTypeBuffer {
  std::uint64_t index = 0;
  std::uint64_t capacity = 0;
  std::uint64_t count = 0;
  std::uint64_t prev_idx = 0;
  MultiTypeRows vecs;

  MultiTypeBuffer() = default;
  // Both rows `capacity` zeros; callers pass a capacity of at least 1.
  explicit MultiTypeBuffer(std::uint64_t cap)
      : capacity(cap), vecs{std::vector<double>(static_cast<std::size_t>(cap), 0.0),
                            std::vector<Pair>(static_cast<std::size_t>(cap), Pair{0.0, 0.0})} {}

  bool full() const { return count == capacity; }

  void push(double v, const Pair& p) {
    vecs.values[index] = v;
    vecs.pairs[index] = p;
    prev_idx = index;
    index = index + 1 == capacity ? 0 : index + 1;
    if (count < capacity) ++count;
  }

  // The values the next push overwrites (once full, the oldest).
  double oldest_value() const { return vecs.values[index]; }
  const Pair& oldest_pair() const { return vecs.pairs[index]; }

  struct Vecs {
    std::vector<double> values;
    std::vector<Pair> pairs;
  };
  // Both rows, oldest first.
  Vecs to_vecs() const {
    Vecs out;
    if (count == 0) return out;
    if (count == capacity) {
      const auto i = static_cast<std::ptrdiff_t>(index);
      out.values.assign(vecs.values.begin() + i, vecs.values.end());
      out.values.insert(out.values.end(), vecs.values.begin(), vecs.values.begin() + i);
      out.pairs.assign(vecs.pairs.begin() + i, vecs.pairs.end());
      out.pairs.insert(out.pairs.end(), vecs.pairs.begin(), vecs.pairs.begin() + i);
    } else {
      const auto n = static_cast<std::ptrdiff_t>(count);
      out.values.assign(vecs.values.begin(), vecs.values.begin() + n);
      out.pairs.assign(vecs.pairs.begin(), vecs.pairs.begin() + n);
    }
    return out;
  }

  bool operator==(const MultiTypeBuffer&) const = default;

  // JSON: {"index":i,"capacity":c,"count":n,"prev_idx":p,"vecs":[[values],
  // [[a,b],...]]}, rows in storage order. Object form only; other keys
  // skipped; a repeated key takes its last value.
  static constexpr json::Rules json_rules{"a MultiTypeBuffer struct", false, json::Unknown::Skip,
                                          json::Repeat::LastWins};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("index", &MultiTypeBuffer::index),
                           json::field("capacity", &MultiTypeBuffer::capacity),
                           json::field("count", &MultiTypeBuffer::count),
                           json::field("prev_idx", &MultiTypeBuffer::prev_idx),
                           json::field("vecs", &MultiTypeBuffer::vecs));
  }
  std::string json_check() const;
};

}  // namespace ovira

namespace ovira::json {
// The two rows as a pair: [[values], [[a, b], ...]] ("a tuple of size 2").
template <>
struct Codec<MultiTypeRows> {
  static void write(Writer& w, const MultiTypeRows& v);
  static bool read(Reader& r, MultiTypeRows& v);
};
}  // namespace ovira::json
