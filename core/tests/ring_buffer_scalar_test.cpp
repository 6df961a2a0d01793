// The per-series rings: Buffer, FixedRingBuffer, MirrorBuffer,
// FixedMirrorBuffer, MultiBuffer and MultiTypeBuffer, and where a full ring
// keeps its window (lay_out_at).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ring_buffer/buffer.hpp"
#include "ring_buffer/fixed_mirror_buffer.hpp"
#include "ring_buffer/fixed_ring_buffer.hpp"
#include "ring_buffer/mirror_buffer.hpp"
#include "ring_buffer/multi_buffer.hpp"
#include "ring_buffer/multi_type_buffer.hpp"
#include "ring_buffer/ring_layout.hpp"

namespace ovira {
namespace {

using V = std::vector<double>;

template <class R>
V span_vec(const R& s) {
  return V(s.begin(), s.end());
}

// A capacity-3 Buffer traced push by push. index is the slot the next push writes, prev_idx is the
// slot of the newest value, and count stops at the capacity. After 1, 2 the values are index 2,
// prev_idx 1. Pushing 3 wraps index to 0. Pushing 4 overwrites slot 0, so storage reads 4,2,3
// while to_vec, reading from index onward, gives 2,3,4.
TEST(RingBufferScalar, BufferFillsThenSlides) {
  Buffer<double> b(3);
  // Storage is sized to the capacity and zero-filled from the start, but to_vec returns only the
  // count values written so far, hence empty here.
  EXPECT_EQ(b.vals, V({0, 0, 0}));
  EXPECT_TRUE(b.to_vec().empty());
  b.push(1.0);
  b.push(2.0);
  EXPECT_EQ(b.to_vec(), V({1, 2}));
  EXPECT_EQ(b.index, 2u);
  EXPECT_EQ(b.count, 2u);
  EXPECT_EQ(b.prev_idx, 1u);
  EXPECT_EQ(b.vals, V({1, 2, 0}));
  b.push(3.0);
  EXPECT_EQ(b.index, 0u);
  EXPECT_EQ(b.count, 3u);
  EXPECT_EQ(b.prev_idx, 2u);
  // Once the ring has wrapped, index points at the oldest value, here slot 0 holding 1.
  EXPECT_EQ(b.oldest(), 1.0);  // what the next push overwrites
  b.push(4.0);
  EXPECT_EQ(b.vals, V({4, 2, 3}));
  EXPECT_EQ(b.index, 1u);
  EXPECT_EQ(b.count, 3u);
  EXPECT_EQ(b.prev_idx, 0u);
  EXPECT_EQ(b.to_vec(), V({2, 3, 4}));
  // back(k) counts from the newest value at prev_idx; with three values, back(2) is the oldest.
  EXPECT_EQ(b.back(0), 4.0);
  EXPECT_EQ(b.back(1), 3.0);
  EXPECT_EQ(b.back(2), 2.0);
}

// With capacity one, both index and prev_idx stay 0, since (0 + 1) % 1 is 0, and the window is
// only the latest value.
TEST(RingBufferScalar, BufferCapacityOneKeepsLastValue) {
  Buffer<double> b(1);
  for (double x : {5.0, 6.0, 7.0}) {
    b.push(x);
    EXPECT_EQ(b.index, 0u);
    EXPECT_EQ(b.prev_idx, 0u);
    EXPECT_EQ(b.to_vec(), V({x}));
  }
}

// Thirteen pushes of i * 1.5 against a plain vector, for capacities 1, 2 and 5, so filling, exact
// fill and several wraps are all covered.
TEST(RingBufferScalar, BufferWindowMatchesReferenceForEveryLength) {
  // A plain list as reference: the window is always its last min(n, cap) values.
  for (std::uint64_t cap : {1u, 2u, 5u}) {
    Buffer<double> b(cap);
    V all;
    for (int i = 0; i < 13; ++i) {
      b.push(i * 1.5);
      all.push_back(i * 1.5);
      const std::size_t n = std::min<std::size_t>(all.size(), cap);
      EXPECT_EQ(b.to_vec(), V(all.end() - static_cast<std::ptrdiff_t>(n), all.end()));
      // prev_idx stays one slot behind index modulo the capacity from the first push on; for cap 5
      // after 7 pushes, index is 2 and prev_idx is (2 + 4) % 5 = 1.
      EXPECT_EQ(b.prev_idx, (b.index + cap - 1) % cap);
      for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(b.back(k), all[all.size() - 1 - k]);
    }
  }
}

// Pair elements: unwritten slots compare equal to {0, 0}, and with capacity 2 the third push
// evicts {1, 10}, leaving {2, 20} as the oldest.
TEST(RingBufferScalar, BufferOfPairs) {
  Buffer<Pair> b(2);
  EXPECT_EQ(b.vals[1], (Pair{0.0, 0.0}));
  b.push({1, 10});
  b.push({2, 20});
  b.push({3, 30});
  EXPECT_EQ(b.to_vec(), (std::vector<Pair>{{2, 20}, {3, 30}}));
  EXPECT_EQ(b.oldest(), (Pair{2, 20}));
}

// Capacity is a template argument here, but the layout matches Buffer: five pushes into 4 slots
// put 5 in slot 0, move index to 1, and to_vec reads from index: 2,3,4,5.
TEST(RingBufferScalar, FixedRingBufferSlides) {
  FixedRingBuffer<double, 4> r;
  for (double x = 1; x <= 5; ++x) r.push(x);
  EXPECT_EQ(span_vec(r.vals), V({5, 2, 3, 4}));
  EXPECT_EQ(r.index, 1u);
  EXPECT_EQ(r.count, 4u);
  EXPECT_EQ(r.to_vec(), V({2, 3, 4, 5}));
  EXPECT_EQ(r.back(0), 5.0);
  EXPECT_EQ(r.back(3), 2.0);

  // Not yet full: to_vec stops at count 2 while the storage keeps its trailing zero.
  FixedRingBuffer<double, 3> p;
  p.push(7);
  p.push(8);
  EXPECT_EQ(p.to_vec(), V({7, 8}));
  EXPECT_EQ(span_vec(p.vals), V({7, 8, 0}));

  FixedRingBuffer<Pair, 7> q;
  EXPECT_TRUE(q.to_vec().empty());
  q.push({1, 2});
  EXPECT_EQ(q.back(0), (Pair{1, 2}));
}

// MirrorBuffer stores every value twice in 2 * capacity slots, so window() is one contiguous span
// of capacity values starting at index, with no wrap to handle. The window is always capacity
// long: after 7, 8 the storage is 7,8,0,7,8,0, index is 2, and the window is 0,7,8.
TEST(RingBufferScalar, MirrorBufferWorkedExample) {
  MirrorBuffer m(3);
  EXPECT_EQ(m.vals.size(), 6u);
  m.push(7);
  m.push(8);
  EXPECT_EQ(span_vec(m.window()), V({0, 7, 8}));
  m.push(9);
  EXPECT_EQ(span_vec(m.window()), V({7, 8, 9}));

  MirrorBuffer b(3);
  for (double x : {1.0, 2.0, 3.0}) b.push(x);
  // Set by hand because push leaves count alone (checked at the end); the owner marks the ring
  // full after its warm-up.
  b.count = 3;  // what the warm-up leaves
  EXPECT_EQ(b.vals, V({1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(b.index, 0u);
  EXPECT_EQ(b.prev_idx, 2u);
  EXPECT_EQ(span_vec(b.window()), V({1, 2, 3}));
  // Pushing 4 at index 0 writes slot 0 and its mirror slot 3, so slots 1 to 3 read 2,3,4 in order.
  b.push(4);
  EXPECT_EQ(b.vals, V({4, 2, 3, 4, 2, 3}));
  EXPECT_EQ(b.index, 1u);
  EXPECT_EQ(b.prev_idx, 0u);
  EXPECT_EQ(span_vec(b.window()), V({2, 3, 4}));
  EXPECT_EQ(b.newest(), 4.0);
  b.push(5);
  EXPECT_EQ(b.vals, V({4, 5, 3, 4, 5, 3}));
  EXPECT_EQ(b.index, 2u);
  EXPECT_EQ(span_vec(b.window()), V({3, 4, 5}));
  EXPECT_EQ(b.count, 3u);  // push never touches it
}

TEST(RingBufferScalar, MirrorBufferCapacityOne) {
  MirrorBuffer m(1);
  for (double x : {3.0, -1.0}) {
    m.push(x);
    // With capacity one, both copies hold the latest value and the window is that single element.
    EXPECT_EQ(m.vals, V({x, x}));
    EXPECT_EQ(m.index, 0u);
    EXPECT_EQ(m.prev_idx, 0u);
    EXPECT_EQ(span_vec(m.window()), V({x}));
  }
}

// FixedMirrorBuffer keeps a ring in push order and a view kept oldest to newest. Until the ring
// wraps the two are identical; afterwards each push writes one ring slot and the view shifts left.
// values() returns only count elements, and last_n(k) clamps k to count, so last_n(9) with three
// values returns all three.
TEST(RingBufferScalar, FixedMirrorBufferWorkedExample) {
  FixedMirrorBuffer<double, 5> f;
  EXPECT_TRUE(f.values().empty());
  EXPECT_TRUE(f.last_n(3).empty());
  for (double x : {1.0, 2.0, 3.0}) f.push(x);  // a, b, c
  EXPECT_EQ(span_vec(f.ring), V({1, 2, 3, 0, 0}));
  EXPECT_EQ(span_vec(f.view), V({1, 2, 3, 0, 0}));
  EXPECT_EQ(f.index, 3u);
  EXPECT_EQ(f.count, 3u);
  EXPECT_EQ(span_vec(f.values()), V({1, 2, 3}));
  EXPECT_EQ(span_vec(f.last_n(2)), V({2, 3}));
  EXPECT_EQ(span_vec(f.last_n(9)), V({1, 2, 3}));
  // Five pushes fill the ring; index wraps to 0 and view still equals ring.
  f.push(4);
  f.push(5);
  EXPECT_EQ(span_vec(f.view), V({1, 2, 3, 4, 5}));
  EXPECT_EQ(f.index, 0u);
  // From here ring and view differ: slot 0 of the ring takes 6 while the view drops 1 and appends
  // 6.
  f.push(6);
  EXPECT_EQ(span_vec(f.ring), V({6, 2, 3, 4, 5}));
  EXPECT_EQ(span_vec(f.view), V({2, 3, 4, 5, 6}));
  EXPECT_EQ(f.index, 1u);
  f.push(7);
  EXPECT_EQ(span_vec(f.ring), V({6, 7, 3, 4, 5}));
  EXPECT_EQ(span_vec(f.view), V({3, 4, 5, 6, 7}));
  EXPECT_EQ(f.index, 2u);
  EXPECT_EQ(f.count, 5u);
  // last_n(0) is empty even on a full buffer.
  EXPECT_EQ(span_vec(f.last_n(0)), V());
}

// A non-arithmetic record: unwritten view elements compare equal to {0, 0}, and at capacity 2 the
// third push drops {1, 2}.
TEST(RingBufferScalar, FixedMirrorBufferOfRecords) {
  struct Item {
    std::uint32_t a;
    std::uint16_t b;
    bool operator==(const Item&) const = default;
  };
  FixedMirrorBuffer<Item, 2> f;
  EXPECT_EQ(f.view[1], (Item{0, 0}));
  f.push({1, 2});
  f.push({3, 4});
  f.push({5, 6});
  ASSERT_EQ(f.values().size(), 2u);
  EXPECT_EQ(f.values()[0], (Item{3, 4}));
  EXPECT_EQ(f.values()[1], (Item{5, 6}));
}

// Two rows share one index, count and prev_idx, and push takes one value per row. tail(n) and
// to_vecs return one vector per row, oldest first, with n clamped to count.
TEST(RingBufferScalar, MultiBufferPushTailAndBarsBack) {
  MultiBuffer<double, 2> m(3);
  m.push(1.0, 10.0);
  m.push(2.0, 20.0);
  EXPECT_EQ(m.index, 2u);
  EXPECT_EQ(m.count, 2u);
  EXPECT_EQ(m.prev_idx, 1u);
  auto v = m.to_vecs();
  EXPECT_EQ(v[0], V({1, 2}));
  EXPECT_EQ(v[1], V({10, 20}));
  // tail(5) on a buffer holding two values returns both.
  EXPECT_EQ(m.tail(5)[1], V({10, 20}));  // a tail of a filling buffer
  m.push(3.0, 30.0);
  m.push(4.0, 40.0);
  EXPECT_EQ(m.vals[0], V({4, 2, 3}));
  EXPECT_EQ(m.vals[1], V({40, 20, 30}));
  EXPECT_EQ(m.index, 1u);
  EXPECT_EQ(m.count, 3u);
  EXPECT_EQ(m.prev_idx, 0u);
  v = m.to_vecs();
  EXPECT_EQ(v[0], V({2, 3, 4}));
  EXPECT_EQ(v[1], V({20, 30, 40}));
  auto t = m.tail(2);
  EXPECT_EQ(t[0], V({3, 4}));
  EXPECT_EQ(t[1], V({30, 40}));
  t = m.tail(5);
  EXPECT_EQ(t[0], V({2, 3, 4}));
  // tail_row(row, n) returns the last n values of one row only.
  EXPECT_EQ(m.tail_row(1, 1), V({40}));
  // bars_back(row, k) is 1-based from the newest: k = 1 reads 4, k = 2 reads 3, and at capacity 3,
  // k = 3 reads the oldest, 2.
  EXPECT_EQ(m.bars_back(0, 2), 3.0);
  EXPECT_EQ(m.bars_back(1, 2), 30.0);
  EXPECT_EQ(m.bars_back(0, 1), 4.0);
  EXPECT_EQ(m.bars_back(0, 3), 2.0);  // == oldest(): leaves a window of 3
  EXPECT_EQ(m.oldest(0), 2.0);
}

TEST(RingBufferScalar, MultiBufferEmptyTails) {
  MultiBuffer<double, 3> m(4);
  // An empty buffer still yields one empty vector per row, and tail(0) is empty after a push too.
  for (const auto& row : m.tail(3)) EXPECT_TRUE(row.empty());
  for (const auto& row : m.to_vecs()) EXPECT_TRUE(row.empty());
  m.push(1, 2, 3);
  for (const auto& row : m.tail(0)) EXPECT_TRUE(row.empty());
}

// from_rows stores complete rows from slot 0 with zeros after them. count is the row length, index
// is length mod cap, and prev_idx is (index + cap - 1) % cap, so an empty row at cap 3 gets index
// 0 and prev_idx 2.
TEST(RingBufferScalar, MultiBufferFromRows) {
  struct Case {
    V row;
    std::uint64_t cap;
    V stored;
    std::uint64_t count, index, prev_idx;
  };
  const Case cases[] = {
      {{1, 2}, 4, {1, 2, 0, 0}, 2, 2, 1},
      {{1, 2, 3, 4, 5}, 5, {1, 2, 3, 4, 5}, 5, 0, 4},
      {{1, 2, 3}, 3, {1, 2, 3}, 3, 0, 2},
      {{}, 3, {0, 0, 0}, 0, 0, 2},
  };
  for (const auto& c : cases) {
    V other(c.row);
    // The second row is the negated first, showing both rows stay aligned slot for slot.
    for (double& x : other) x = -x;
    const auto m = MultiBuffer<double, 2>::from_rows({c.row, other}, c.cap);
    EXPECT_EQ(m.vals[0], c.stored);
    EXPECT_EQ(m.count, c.count);
    EXPECT_EQ(m.index, c.index);
    EXPECT_EQ(m.prev_idx, c.prev_idx);
    EXPECT_EQ(m.to_vecs()[0], c.row);
    EXPECT_EQ(m.to_vecs()[1], other);
  }
}

// One double row (vecs.values) and one Pair row (vecs.pairs) under a single index. At capacity 2
// the third push overwrites slot 0 in both rows, index moves to 1, and to_vecs returns each row
// oldest first.
TEST(RingBufferScalar, MultiTypeBufferWorkedExample) {
  MultiTypeBuffer m(2);
  EXPECT_TRUE(m.to_vecs().values.empty());
  EXPECT_TRUE(m.to_vecs().pairs.empty());
  m.push(1, {10, 100});
  m.push(2, {20, 200});
  // Two pushes fill capacity 2, so index has wrapped to 0, where the oldest value 1 sits.
  EXPECT_EQ(m.oldest_value(), 1.0);
  m.push(3, {30, 300});
  EXPECT_EQ(m.vecs.values, V({3, 2}));
  EXPECT_EQ(m.vecs.pairs, (std::vector<Pair>{{30, 300}, {20, 200}}));
  EXPECT_EQ(m.index, 1u);
  EXPECT_EQ(m.count, 2u);
  EXPECT_EQ(m.prev_idx, 0u);
  const auto v = m.to_vecs();
  EXPECT_EQ(v.values, V({2, 3}));
  EXPECT_EQ(v.pairs, (std::vector<Pair>{{20, 200}, {30, 300}}));
  EXPECT_EQ(m.oldest_pair(), (Pair{20, 200}));
}

// lay_out_at moves a full ring's window so that its oldest value sits at the
// given slot: the same values oldest to newest, index there, prev_idx before
// it, the next push overwriting the oldest value; every row (and the mirror
// copy) alike. A ring that is not full stays as it is.
TEST(RingBufferScalar, LayOutAtKeepsTheWindow) {
  Buffer<double> b(4);
  // Six pushes into 4 slots leave storage 5,6,3,4 with index 2.
  for (double x : {1, 2, 3, 4, 5, 6}) b.push(x);  // oldest 3 at slot 2
  // Each relayout starts from the previous one; the order 0, 3, 2, 1 visits every slot.
  for (std::uint64_t at : {0u, 3u, 2u, 1u}) {
    lay_out_at(b, at);
    EXPECT_EQ(b.to_vec(), V({3, 4, 5, 6})) << at;
    EXPECT_EQ(b.index, at);
    // One slot before index, modulo 4: at 0 this is 3.
    EXPECT_EQ(b.prev_idx, (at + 3) % 4);
    EXPECT_EQ(b.vals[at], 3.0);
  }
  // The next push still overwrites the oldest value, 3, so index really points at the oldest after
  // a relayout.
  b.push(7.0);
  EXPECT_EQ(b.to_vec(), V({4, 5, 6, 7}));

  MultiBuffer<double, 2> m(3);
  // Four pushes at capacity 3 leave both rows with index 1 (4,2,3); laying out at 0 rotates both
  // into 2,3,4.
  for (double x : {1, 2, 3, 4}) m.push(x, -x);
  lay_out_at(m, 0);
  EXPECT_EQ(m.vals[0], V({2, 3, 4}));
  EXPECT_EQ(m.vals[1], V({-2, -3, -4}));
  EXPECT_EQ(m.index, 0u);
  EXPECT_EQ(m.prev_idx, 2u);

  MultiTypeBuffer t(3);
  // Five pushes at capacity 3 leave values 4,5,3 with index 2; putting the oldest, 3, at slot 1
  // gives 5,3,4, and the Pair row moves the same way.
  for (double x : {1, 2, 3, 4, 5}) t.push(x, {x, -x});
  lay_out_at(t, 1);
  EXPECT_EQ(t.vecs.values, V({5, 3, 4}));
  EXPECT_EQ(t.vecs.pairs, (std::vector<Pair>{{5, -5}, {3, -3}, {4, -4}}));
  EXPECT_EQ(t.index, 1u);
  EXPECT_EQ(t.prev_idx, 0u);

  MirrorBuffer w(3);
  // Four pushes leave 4,2,3,4,2,3 with index 1. Laying out at 2 rewrites both halves as 3,4,2, so
  // the window from slot 2 still reads 2,3,4.
  for (double x : {1, 2, 3, 4}) w.push(x);
  w.count = 3;  // an owner's warm-up marks it full
  lay_out_at(w, 2);
  EXPECT_EQ(w.vals, V({3, 4, 2, 3, 4, 2}));
  EXPECT_EQ(span_vec(w.window()), V({2, 3, 4}));
  EXPECT_EQ(w.index, 2u);
  EXPECT_EQ(w.prev_idx, 1u);

  FixedRingBuffer<double, 4> f;
  // Laid out at 0, the storage itself is in window order.
  for (double x : {1, 2, 3, 4, 5}) f.push(x);
  lay_out_at(f, 0);
  EXPECT_EQ(f.to_vec(), V({2, 3, 4, 5}));
  EXPECT_EQ(f.index, 0u);

  // Not full: unchanged.
  Buffer<double> part(4);
  part.push(1.0);
  part.push(2.0);
  // A full copy, so the no-op is checked on every field through operator==, not on the window
  // alone.
  const Buffer<double> before = part;
  lay_out_at(part, 3);
  EXPECT_EQ(part, before);
}

}  // namespace
}  // namespace ovira
