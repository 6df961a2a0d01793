#pragma once
// MultiBuffer<T, K>: K parallel rings that share one position, so several
// per-bar quantities over one window can never drift apart. T is float64 or a
// lane vector (lanes_t<L>); K is 2 or 3 in use.
//
// The lane form of K = 2 for the by-asset kernels is MultiBuffer<lanes_t<L>, 2>
// with from_buffers / to_buffers: shared position, every lane re-laid oldest
// first from slot 0 on the way in, slots copied back unrotated on the way out.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "common/error.hpp"
#include "common/lanes.hpp"
#include "json/record.hpp"
#include "ring_buffer/lane_access.hpp"
#include "ring_buffer/ring_checks.hpp"

namespace ovira {

template <class T, std::size_t K>
struct MultiBuffer {
  static_assert(K >= 1, "at least one row");
  static constexpr std::size_t rows = K;
  using Scalar = MultiBuffer<double, K>;  // the per-series form of the lane forms

  std::array<std::vector<T>, K> vals;  // each row: capacity slots
  std::uint64_t index = 0;
  std::uint64_t capacity = 0;
  std::uint64_t count = 0;
  std::uint64_t prev_idx = 0;

  MultiBuffer() = default;
  // K rows of `capacity` zeros; callers pass a capacity of at least 1.
  explicit MultiBuffer(std::uint64_t cap) : capacity(cap) {
    for (auto& row : vals) row.assign(static_cast<std::size_t>(cap), splat<T>(0.0));
  }

  bool full() const { return count == capacity; }

  // One value per row, in row order.
  template <class... A>
    requires(sizeof...(A) == K)
  void push(const A&... v) {
    const std::size_t i = static_cast<std::size_t>(index);
    std::size_t r = 0;
    ((vals[r++][i] = v), ...);
    prev_idx = index;
    index = index + 1 == capacity ? 0 : index + 1;
    if (count < capacity) ++count;
  }

  // Row r's value the next push overwrites (once full, the oldest).
  const T& oldest(std::size_t r) const { return vals[r][index]; }
  // Row r's value p bars back, 1 <= p <= capacity (p = 1 is the newest). Read
  // before a push, it is the value leaving a window of the last p bars.
  const T& bars_back(std::size_t r, std::uint64_t p) const {
    return vals[r][index >= p ? index - p : index + capacity - p];
  }

  // Zero values at the newest end of row r among its newest `held` slots
  // (at most `capacity`; by default the `count` filled), a float64 ring: how
  // long the row's window has taken in nothing but zeros.
  std::uint64_t trailing_zeros(std::size_t r) const
    requires std::is_same_v<T, double>
  {
    return trailing_zeros(r, count);
  }
  std::uint64_t trailing_zeros(std::size_t r, std::uint64_t held) const
    requires std::is_same_v<T, double>
  {
    OVIRA_CHECK(held <= capacity);
    std::uint64_t n = 0, slot = index;
    while (n < held) {
      slot = slot == 0 ? capacity - 1 : slot - 1;
      if (vals[r][static_cast<std::size_t>(slot)] != 0.0) break;
      ++n;
    }
    return n;
  }

  // Each row's window, oldest first.
  std::array<std::vector<T>, K> to_vecs() const {
    std::array<std::vector<T>, K> out;
    if (count == 0) return out;
    for (std::size_t r = 0; r < K; ++r) {
      const auto& row = vals[r];
      if (count == capacity) {
        out[r].reserve(row.size());
        out[r].insert(out[r].end(), row.begin() + static_cast<std::ptrdiff_t>(index), row.end());
        out[r].insert(out[r].end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(index));
      } else {
        out[r].assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(count));
      }
    }
    return out;
  }
  // Row r's last m values, oldest first; m <= capacity (values never pushed
  // read as the zeros of a new buffer).
  std::vector<T> tail_row(std::uint64_t m, std::size_t r) const {
    OVIRA_CHECK(r < K && m <= capacity);
    std::vector<T> out;
    out.reserve(static_cast<std::size_t>(m));
    for (std::uint64_t i = 0; i < m; ++i) {
      // index - m + i, wrapped: the last m slots before index.
      const std::uint64_t back = m - i;
      out.push_back(vals[r][index >= back ? index - back : index + capacity - back]);
    }
    return out;
  }
  // Every row's last min(n, count) values, oldest first.
  std::array<std::vector<T>, K> tail(std::uint64_t n) const {
    std::array<std::vector<T>, K> out;
    if (n == 0 || count == 0) return out;
    const std::uint64_t m = n < count ? n : count;
    for (std::size_t r = 0; r < K; ++r) out[r] = tail_row(m, r);
    return out;
  }

  // A buffer holding `rows` (each oldest first, all of one length, at most
  // `cap` long), padded with zeros: the oldest value in slot 0, the next push
  // going after the newest (or onto the oldest when the rows fill the window).
  static MultiBuffer from_rows(const std::array<std::span<const T>, K>& src, std::uint64_t cap) {
    OVIRA_CHECK(cap >= 1);
    const std::size_t len = src[0].size();
    MultiBuffer b(cap);
    for (std::size_t r = 0; r < K; ++r) {
      OVIRA_CHECK(src[r].size() == len && len <= cap);
      std::copy(src[r].begin(), src[r].end(), b.vals[r].begin());
    }
    b.count = len;
    b.index = b.count % cap;
    b.prev_idx = (b.index + cap - 1) % cap;
    return b;
  }

  // ---- lane form (T = lanes_t<L>): gather from / scatter to L per-series buffers ----

  // Gathers lane l from buffer_of(l) (a const MultiBuffer<double, K>&). Every
  // lane takes lane 0's capacity c; slot k of each row holds the lane's k-th
  // oldest value, 0.0 past the values it holds; values beyond c are not taken.
  template <class F>
  static MultiBuffer gather(F&& buffer_of) {
    constexpr std::size_t L = rb_detail::lane_width<T>;
    std::array<const Scalar*, L> src;
    for (std::size_t l = 0; l < L; ++l) src[l] = &buffer_of(l);
    const std::uint64_t c = src[0]->capacity;
    OVIRA_CHECK(c >= 1);
    MultiBuffer m;
    m.capacity = c;
    for (std::size_t r = 0; r < K; ++r) {
      m.vals[r].resize(static_cast<std::size_t>(c));
      for (std::uint64_t k = 0; k < c; ++k) {
        m.vals[r][k] = rb_detail::gather<T>([&](std::size_t l) {
          const Scalar& b = *src[l];
          if (k >= b.count) return 0.0;
          if (b.count != b.capacity) return b.vals[r][k];
          std::uint64_t s = b.index + k;
          if (s >= b.capacity) s -= b.capacity;
          return b.vals[r][s];
        });
      }
    }
    m.index = 0;
    m.count = c;
    m.prev_idx = c - 1;
    return m;
  }
  // Exactly L per-series buffers, lane 0 first.
  static MultiBuffer from_buffers(std::span<const Scalar* const> bufs) {
    OVIRA_CHECK(bufs.size() == rb_detail::lane_width<T>);
    return gather([&](std::size_t l) -> const Scalar& { return *bufs[l]; });
  }

  // Writes lane l into `out` (rows unrotated, shared positions), reusing its storage.
  void store(std::size_t l, Scalar& out) const {
    for (std::size_t r = 0; r < K; ++r) {
      out.vals[r].resize(vals[r].size());
      for (std::size_t k = 0; k < vals[r].size(); ++k) out.vals[r][k] = rb_detail::lane(vals[r][k], l);
    }
    out.index = index;
    out.capacity = capacity;
    out.count = count;
    out.prev_idx = prev_idx;
  }
  std::array<Scalar, rb_detail::lane_width<T>> to_buffers() const {
    constexpr std::size_t L = rb_detail::lane_width<T>;
    std::array<Scalar, L> out;
    alignas(64) double tmp[L];
    for (auto& b : out) {
      for (std::size_t r = 0; r < K; ++r) b.vals[r].resize(vals[r].size());
      b.index = index;
      b.capacity = capacity;
      b.count = count;
      b.prev_idx = prev_idx;
    }
    for (std::size_t r = 0; r < K; ++r) {
      for (std::size_t k = 0; k < vals[r].size(); ++k) {
        rb_detail::spill(vals[r][k], tmp);
        for (std::size_t l = 0; l < L; ++l) out[l].vals[r][k] = tmp[l];
      }
    }
    return out;
  }

  bool operator==(const MultiBuffer& o) const
    requires std::is_same_v<T, double>
  {
    return vals == o.vals && index == o.index && capacity == o.capacity && count == o.count &&
           prev_idx == o.prev_idx;
  }

  // Invariants of a float64 buffer read from a state text.
  std::string json_check() const
    requires std::is_same_v<T, double>
  {
    std::string p = rb_detail::check_capacity(capacity);
    for (std::size_t r = 0; r < K && p.empty(); ++r)
      p = rb_detail::check_length("`vals` row " + std::to_string(r), vals[r].size(), capacity);
    if (p.empty()) p = rb_detail::check_positions(capacity, "`capacity`", index, count, &prev_idx);
    return p;
  }
};

// The by-asset lane form of a two-row float64 MultiBuffer for L lanes.
template <std::size_t L, std::size_t K = 2>
using LaneMultiBuffer = MultiBuffer<lanes_t<L>, K>;

// The persisted form of a float64 two-row MultiBuffer: rows as a list, so the
// reader can name a wrong row count.
struct MultiBufferSerde {
  std::vector<std::vector<double>> vals;
  std::uint64_t index = 0;
  std::uint64_t capacity = 0;
  std::uint64_t count = 0;
  std::uint64_t prev_idx = 0;

  static constexpr json::Rules json_rules{"struct MultiBufferSerde", true, json::Unknown::Skip,
                                          json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("vals", &MultiBufferSerde::vals),
                           json::field("index", &MultiBufferSerde::index),
                           json::field("capacity", &MultiBufferSerde::capacity),
                           json::field("count", &MultiBufferSerde::count),
                           json::field("prev_idx", &MultiBufferSerde::prev_idx));
  }
};

}  // namespace ovira

namespace ovira::json {
// A float64 MultiBuffer is written and read as its MultiBufferSerde: object
// or array form; then the row count must be K ("Expected K buffers, got n")
// and the rows and positions must fit.
template <std::size_t K>
struct Codec<MultiBuffer<double, K>> {
  static void write(Writer& w, const MultiBuffer<double, K>& b) {
    w.raw('{');
    w.key("vals");
    w.raw('[');
    for (std::size_t r = 0; r < K; ++r) {
      if (r) w.raw(',');
      Codec<std::vector<double>>::write(w, b.vals[r]);
    }
    w.raw(']');
    w.raw(',');
    w.key("index");
    w.u64(b.index);
    w.raw(',');
    w.key("capacity");
    w.u64(b.capacity);
    w.raw(',');
    w.key("count");
    w.u64(b.count);
    w.raw(',');
    w.key("prev_idx");
    w.u64(b.prev_idx);
    w.raw('}');
  }
  static bool read(Reader& r, MultiBuffer<double, K>& out) {
    MultiBufferSerde s;
    if (!Codec<MultiBufferSerde>::read(r, s)) return false;
    if (s.vals.size() != K)
      return r.fail("Expected " + std::to_string(K) + " buffers, got " + std::to_string(s.vals.size()));
    MultiBuffer<double, K> b;
    for (std::size_t i = 0; i < K; ++i) b.vals[i] = std::move(s.vals[i]);
    b.index = s.index;
    b.capacity = s.capacity;
    b.count = s.count;
    b.prev_idx = s.prev_idx;
    return json::accept(r, std::move(b), out);
  }
};
}  // namespace ovira::json
