#pragma once
// FixedMirrorBuffer<T, N>: the last N items, kept both in a ring (`ring`) and
// oldest first from slot 0 (`view`), so readers take a plain slice with no
// wrap to undo. N is part of the type; everything lives inline.
//
// The first N pushes fill `view` from the front; later pushes shift it one
// place (one block move of N-1 items) and append. Slots of `view` from
// `count` on hold the zero item T{}.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "ring_buffer/ring_checks.hpp"

namespace ovira {

template <class T, std::size_t N>
struct FixedMirrorBuffer {
  static_assert(N >= 1, "a window needs at least one item");
  static constexpr std::size_t capacity = N;

  std::array<T, N> ring{};
  std::array<T, N> view{};
  std::uint64_t index = 0;
  std::uint64_t count = 0;

  void push(const T& x) {
    ring[index] = x;
    index = index + 1 == N ? 0 : index + 1;
    if (count < N) {
      view[count] = x;
      ++count;
    } else {
      std::copy(view.begin() + 1, view.end(), view.begin());
      view[N - 1] = x;
    }
  }

  bool full() const { return count == N; }
  // The items held, oldest first.
  std::span<const T> values() const { return {view.data(), static_cast<std::size_t>(count)}; }
  // The newest min(n, count) items, oldest first.
  std::span<const T> last_n(std::uint64_t n) const {
    const std::uint64_t m = n < count ? n : count;
    return {view.data() + (count - m), static_cast<std::size_t>(m)};
  }

  bool operator==(const FixedMirrorBuffer&) const = default;

  // Positions of a text that was read. Pushes fill `view` from the front, so
  // a buffer that is not full has its next ring slot at `count`.
  std::string json_check() const {
    std::string p = rb_detail::check_positions(N, "the window length", index, count, nullptr);
    if (p.empty() && count < N && index != count)
      p = "`index` " + std::to_string(index) + " differs from `count` " + std::to_string(count) +
          " in a buffer that is not full";
    return p;
  }
};

// The reader's view of a FixedMirrorBuffer text: lists of any length, judged
// against N only once every key is known to be present.
template <class T>
struct FixedMirrorBufferText {
  std::vector<T> ring;
  std::vector<T> view;
  std::uint64_t index = 0;
  std::uint64_t count = 0;
  static constexpr json::Rules json_rules{"struct FixedMirrorBuffer", false, json::Unknown::Refuse,
                                          json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("ring", &FixedMirrorBufferText::ring),
                           json::field("view", &FixedMirrorBufferText::view),
                           json::field("index", &FixedMirrorBufferText::index),
                           json::field("count", &FixedMirrorBufferText::count));
  }
};

}  // namespace ovira

namespace ovira::json {
// {"ring":[N items],"view":[N items],"index":i,"count":n}; each item through
// Codec<T>. Object form only; other keys and repeated keys refused; then the
// lengths of "ring" and "view" are judged, in that order.
template <class T, std::size_t N>
struct Codec<FixedMirrorBuffer<T, N>> {
  static void write(Writer& w, const FixedMirrorBuffer<T, N>& b) {
    w.raw('{');
    w.key("ring");
    Codec<std::array<T, N>>::write(w, b.ring);
    w.raw(',');
    w.key("view");
    Codec<std::array<T, N>>::write(w, b.view);
    w.raw(',');
    w.key("index");
    w.u64(b.index);
    w.raw(',');
    w.key("count");
    w.u64(b.count);
    w.raw('}');
  }
  static bool read(Reader& r, FixedMirrorBuffer<T, N>& out) {
    FixedMirrorBufferText<T> t;
    if (!Codec<FixedMirrorBufferText<T>>::read(r, t)) return false;
    if (t.ring.size() != N) return r.fail(rb_detail::fixed_length_text("ring", t.ring.size()));
    if (t.view.size() != N) return r.fail(rb_detail::fixed_length_text("view", t.view.size()));
    FixedMirrorBuffer<T, N> b;
    std::copy(t.ring.begin(), t.ring.end(), b.ring.begin());
    std::copy(t.view.begin(), t.view.end(), b.view.begin());
    b.index = t.index;
    b.count = t.count;
    return json::accept(r, std::move(b), out);
  }
};
}  // namespace ovira::json
