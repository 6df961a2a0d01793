// The lane forms of the rings: the worked examples for two lanes, and for
// every lane count the rule that a lane form stepped with lane vectors leaves
// each lane exactly as its own scalar ring stepped with that lane's values.
#include <gtest/gtest.h>

#include <vector>

#include "ring_buffer/fixed_simd_buffer.hpp"
#include "ring_buffer/multi_buffer.hpp"
#include "ring_buffer/multi_mirror_buffer.hpp"
#include "ring_buffer/simd_buffer.hpp"
#include "ring_buffer/unsync_mirror_buffer.hpp"
#include "ring_buffer/unsync_multi_buffer.hpp"

namespace ovira {
namespace {

using V = std::vector<double>;

template <class R>
V span_vec(const R& s) {
  // Copies any range with begin and end into a vector, so spans and windows can be compared with
  // EXPECT_EQ.
  return V(s.begin(), s.end());
}
Lanes<2> two(double a, double b) {
  // Builds a two-lane vector with a in lane 0 and b in lane 1.
  return Lanes<2>::from_fn([&](std::size_t l) { return l == 0 ? a : b; });
}
template <class W>
V lanes_of(const W& w) {
  // The lane count comes from the type W, and each lane is read out in order.
  constexpr std::size_t L = rb_detail::lane_width<W>;
  V out(L);
  for (std::size_t l = 0; l < L; ++l) out[l] = rb_detail::lane(w, l);
  return out;
}
// A distinct value for lane l at step t.
double val(std::size_t l, int t) { return 100.0 * static_cast<double>(l) + t + 0.25; }

// ---------------- worked examples (two lanes) ----------------

TEST(RingBufferLanes, SimdBufferGatherPushScatter) {
  Buffer<double> a(3), b(3);
  for (double x : {1.0, 2.0, 3.0, 4.0}) a.push(x);
  for (double x : {10.0, 20.0, 30.0}) b.push(x);
  const Buffer<double>* in[] = {&a, &b};
  // a has wrapped (index 1, oldest value 2) while b has not (index 0). from_buffers realigns both
  // so that slot k holds each lane's k-th oldest value.
  auto s = SimdBuffer<2>::from_buffers(in);
  ASSERT_EQ(s.vals.size(), 3u);
  EXPECT_EQ(lanes_of(s.vals[0]), V({2, 10}));
  EXPECT_EQ(lanes_of(s.vals[1]), V({3, 20}));
  EXPECT_EQ(lanes_of(s.vals[2]), V({4, 30}));
  // After realigning, the oldest values sit in slot 0, so index is 0 and the newest are in slot 2
  // (prev_idx 2).
  EXPECT_EQ(s.index, 0u);
  EXPECT_EQ(s.count, 3u);
  EXPECT_EQ(s.prev_idx, 2u);
  s.push(two(5, 40));
  const auto out = s.to_buffers();
  // The scattered rings keep the shared layout: lane 0 becomes 5, 3, 4, not a's original layout 4,
  // 2, 3. Only the oldest-to-newest order is preserved.
  EXPECT_EQ(out[0].vals, V({5, 3, 4}));
  EXPECT_EQ(out[1].vals, V({40, 20, 30}));
  for (const auto& o : out) {
    EXPECT_EQ(o.index, 1u);
    EXPECT_EQ(o.count, 3u);
    EXPECT_EQ(o.prev_idx, 0u);
    EXPECT_EQ(o.capacity, 3u);
  }
  EXPECT_EQ(out[0].to_vec(), V({3, 4, 5}));
}

TEST(RingBufferLanes, FixedSimdBufferGatherPushScatter) {
  FixedRingBuffer<double, 4> a, b;
  // Five pushes into four slots leave index 1, with oldest to newest being 1, 2, 3, 4.
  for (double x : {0.0, 1.0, 2.0, 3.0, 4.0}) a.push(x);              // index 1
  // Seven pushes leave index 3. The three leading zeros have been overwritten, so oldest to newest
  // is 5, 6, 7, 8.
  for (double x : {0.0, 0.0, 0.0, 5.0, 6.0, 7.0, 8.0}) b.push(x);    // index 3
  ASSERT_EQ(a.index, 1u);
  ASSERT_EQ(b.index, 3u);
  const FixedRingBuffer<double, 4>* in[] = {&a, &b};
  auto s = FixedSimdBuffer<2, 4>::from_buffers(in);
  // Slot k holds the k-th oldest value of each lane: k + 1 for a and k + 5 for b.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(lanes_of(s.vals[k]), V({k + 1.0, k + 5.0}));
  EXPECT_EQ(s.index, 0u);
  EXPECT_EQ(s.count, 4u);
  // back(0) is the newest value and back(3), for a full window of 4, is the oldest.
  EXPECT_EQ(lanes_of(s.back(0)), V({4, 8}));
  EXPECT_EQ(lanes_of(s.back(3)), V({1, 5}));
  // The push overwrites slot 0, which held the oldest values 1 and 5, so back(3) moves on to 2 and
  // 6.
  s.push(two(9, 10));
  EXPECT_EQ(lanes_of(s.vals[0]), V({9, 10}));
  EXPECT_EQ(s.index, 1u);
  EXPECT_EQ(lanes_of(s.back(0)), V({9, 10}));
  EXPECT_EQ(lanes_of(s.back(3)), V({2, 6}));
  FixedRingBuffer<double, 4>* outp[] = {&a, &b};
  // Both existing rings are overwritten with the shared layout. b's own index 3 becomes 1.
  s.to_buffers(outp);
  EXPECT_EQ(span_vec(a.vals), V({9, 2, 3, 4}));
  EXPECT_EQ(span_vec(b.vals), V({10, 6, 7, 8}));
  EXPECT_EQ(a.index, 1u);
  EXPECT_EQ(a.count, 4u);
  EXPECT_EQ(b.index, 1u);
}

TEST(RingBufferLanes, FixedSimdBufferUnfilledLaneAndExtraRings) {
  FixedRingBuffer<double, 4> full, half, extra;
  for (double x : {1.0, 2.0, 3.0, 4.0}) full.push(x);
  half.push(7);
  half.push(8);
  extra.push(99);
  const FixedRingBuffer<double, 4>* in[] = {&full, &half, &extra};  // only the first two are read
  const auto s = FixedSimdBuffer<2, 4>::from_buffers(in);
  // half is not full, so its slots 0 and 1 hold 7 and 8 and its unpushed slots read as 0 in lane
  // 1.
  EXPECT_EQ(lanes_of(s.vals[0]), V({1, 7}));
  EXPECT_EQ(lanes_of(s.vals[1]), V({2, 8}));
  EXPECT_EQ(lanes_of(s.vals[2]), V({3, 0}));
  EXPECT_EQ(lanes_of(s.vals[3]), V({4, 0}));
  // count is taken from lane 0 only, so the reversed order below gives half's count of 2.
  EXPECT_EQ(s.count, 4u);  // lane 0's

  const FixedRingBuffer<double, 4>* rev[] = {&half, &full};
  EXPECT_EQ((FixedSimdBuffer<2, 4>::from_buffers(rev).count), 2u);
}

TEST(RingBufferLanes, MultiMirrorBufferGatherPushScatter) {
  // Five pushes into capacity 3 wrap twice: slots 0 and 1 hold 4 and 5, slot 2 holds 3, and each
  // is mirrored.
  MirrorBuffer a(3), b(3);
  for (double x : {1.0, 2.0, 3.0, 4.0, 5.0}) a.push(x);
  for (double x : {7.0, 8.0, 9.0}) b.push(x);
  a.count = b.count = 3;
  ASSERT_EQ(a.vals, V({4, 5, 3, 4, 5, 3}));
  ASSERT_EQ(a.index, 2u);
  const MirrorBuffer* in[] = {&a, &b};
  // from_buffers rotates each lane into oldest-first order, so a becomes 3, 4, 5 twice over, with
  // index 0 and the newest value in slot 2.
  auto m = MultiMirrorBuffer<2>::from_buffers(in);
  EXPECT_EQ(m.vecs[0], V({3, 4, 5, 3, 4, 5}));
  EXPECT_EQ(m.vecs[1], V({7, 8, 9, 7, 8, 9}));
  EXPECT_EQ(m.index, 0u);
  EXPECT_EQ(m.prev_idx, 2u);
  EXPECT_EQ(m.count, 3u);
  const auto back = m.to_buffers();
  // The layout of the scattered buffer differs from a's, but the window it shows is the same.
  EXPECT_EQ(span_vec(back[0].window()), span_vec(a.window()));
  EXPECT_EQ(back[0].prev_idx, 2u);
  m.push(two(6, 10));
  // Pushing 6 writes slot 0 and its mirror slot 3. The window then starts at the new index 1 and
  // reads 4, 5, 6.
  EXPECT_EQ(m.vecs[0], V({6, 4, 5, 6, 4, 5}));
  EXPECT_EQ(m.vecs[1], V({10, 8, 9, 10, 8, 9}));
  EXPECT_EQ(m.index, 1u);
  EXPECT_EQ(m.prev_idx, 0u);
  EXPECT_EQ(m.count, 3u);
  EXPECT_EQ(span_vec(m.window(0)), V({4, 5, 6}));
  EXPECT_EQ(span_vec(m.window(1)), V({8, 9, 10}));
  EXPECT_EQ(m.newest(1), 10.0);
}

TEST(RingBufferLanes, MultiMirrorBufferCapacityOne) {
  MirrorBuffer a(1), b(1);
  a.push(3);
  b.push(4);
  const MirrorBuffer* in[] = {&a, &b};
  auto m = MultiMirrorBuffer<2>::from_buffers(in);
  // With capacity 1, both halves hold the single value, and every push overwrites both copies
  // while index stays 0.
  EXPECT_EQ(m.vecs[0], V({3, 3}));
  EXPECT_EQ(m.prev_idx, 0u);
  m.push(two(5, 6));
  EXPECT_EQ(m.vecs[1], V({6, 6}));
  EXPECT_EQ(m.index, 0u);
}

TEST(RingBufferLanes, UnsyncMirrorBufferLanesWrapApart) {
  // Each lane keeps its own index, prev_idx and count, so lanes with capacities 2 and 3 wrap at
  // different steps.
  MirrorBuffer a(2), b(3);
  for (double x : {1.0, 2.0}) a.push(x);
  for (double x : {1.0, 2.0, 3.0}) b.push(x);
  a.count = 2;
  b.count = 3;
  const MirrorBuffer* in[] = {&a, &b};
  auto u = UnsyncMirrorBuffer<2>::from_buffers(in);
  u.push(two(5, 5));
  // The first push writes slot 0 and its mirror in each lane: slot 2 for capacity 2, slot 3 for
  // capacity 3.
  EXPECT_EQ(u.vecs[0], V({5, 2, 5, 2}));
  EXPECT_EQ(u.vecs[1], V({5, 2, 3, 5, 2, 3}));
  EXPECT_EQ(u.index, (std::array<std::uint64_t, 2>{1, 1}));
  EXPECT_EQ(u.prev_idx, (std::array<std::uint64_t, 2>{0, 0}));
  EXPECT_EQ(span_vec(u.window(0)), V({2, 5}));
  EXPECT_EQ(span_vec(u.window(1)), V({2, 3, 5}));
  u.push(two(6, 6));
  // The second push wraps lane 0 (index 2 mod 2 = 0), while lane 1 moves on to 2.
  EXPECT_EQ(u.index, (std::array<std::uint64_t, 2>{0, 2}));
  EXPECT_EQ(u.prev_idx, (std::array<std::uint64_t, 2>{1, 1}));
  EXPECT_EQ(span_vec(u.window(0)), V({5, 6}));
  EXPECT_EQ(span_vec(u.window(1)), V({3, 5, 6}));
  EXPECT_EQ(u.count, (std::array<std::uint64_t, 2>{2, 3}));
}

TEST(RingBufferLanes, UnsyncMultiBufferLanesWrapApart) {
  Buffer<double> a(3), b(5);
  const Buffer<double>* in[] = {&a, &b};
  // Both input buffers are empty, with capacities 3 and 5.
  auto u = UnsyncMultiBuffer<2>::from_buffers(in);
  for (int t = 0; t < 3; ++t) u.push(two(t, t));
  EXPECT_EQ(u.index, (std::array<std::uint64_t, 2>{0, 3}));
  for (int t = 3; t < 5; ++t) u.push(two(t, t));
  // After five pushes, lane 0 is at 5 mod 3 = 2 and lane 1 at 5 mod 5 = 0. The newest values sit
  // in slots 1 and 4.
  EXPECT_EQ(u.index, (std::array<std::uint64_t, 2>{2, 0}));
  EXPECT_EQ(u.prev_idx, (std::array<std::uint64_t, 2>{1, 4}));
  EXPECT_EQ(u.count, (std::array<std::uint64_t, 2>{0, 0}));  // never maintained
  // Lane 0 full (3 slots): before a push its slot at index is 3 pushes old.
  EXPECT_EQ(u.oldest(0), 2.0);
  EXPECT_EQ(u.oldest(1), 0.0);
  EXPECT_EQ(lanes_of(u.oldest_lanes()), V({2, 0}));
  // back(0, 0) is lane 0's newest value (4), and back(1, 4) reaches lane 1's oldest value, pushed
  // at t = 0.
  EXPECT_EQ(u.back(0, 0), 4.0);
  EXPECT_EQ(u.back(1, 4), 0.0);
}

TEST(RingBufferLanes, LaneMultiBufferGatherPushScatter) {
  MultiBuffer<double, 2> a(4), b(4);
  // Five pushes into capacity 4 leave oldest to newest as 2, 3, 4, 5 in row 0 and their negatives
  // in row 1.
  for (int t = 1; t <= 5; ++t) a.push(t, -t);  // index 1
  // Seven pushes leave oldest to newest as 40 to 70 in row 0.
  for (int t = 1; t <= 7; ++t) b.push(10 * t, -10 * t);  // index 3
  const MultiBuffer<double, 2>* in[] = {&a, &b};
  // Both lanes are realigned oldest first, so index is 0 and the newest values are in slot 3.
  auto m = LaneMultiBuffer<2>::from_buffers(in);
  EXPECT_EQ(m.index, 0u);
  EXPECT_EQ(m.count, 4u);
  EXPECT_EQ(m.prev_idx, 3u);
  for (std::size_t k = 0; k < 4; ++k) {
    // Each row's slot k holds lane 0's k-th oldest value and lane 1's k-th oldest value.
    EXPECT_EQ(lanes_of(m.vals[0][k]), V({k + 2.0, 10.0 * (k + 4)}));
    EXPECT_EQ(lanes_of(m.vals[1][k]), V({-(k + 2.0), -10.0 * (k + 4)}));
  }
  const auto out = m.to_buffers();
  EXPECT_EQ(out[0].vals[0], V({2, 3, 4, 5}));
  EXPECT_EQ(out[1].vals[1], V({-40, -50, -60, -70}));
  EXPECT_EQ(out[1].index, 0u);
  EXPECT_EQ(out[1].prev_idx, 3u);
  EXPECT_EQ(lanes_of(m.oldest(0)), V({2, 40}));
  // One push writes both rows at the shared slot 0. index moves to 1, and count stays at the
  // capacity.
  m.push(two(6, 80), two(-6, -80));
  EXPECT_EQ(m.count, 4u);
  EXPECT_EQ(m.index, 1u);
  EXPECT_EQ(m.prev_idx, 0u);
  // In row 0, bars_back(0, 1) returns the values just pushed, 6 and 80.
  EXPECT_EQ(lanes_of(m.bars_back(0, 1)), V({6, 80}));
}

TEST(RingBufferLanes, LaneMultiBufferPadsAndCutsToLaneZero) {
  MultiBuffer<double, 2> a(3), small(2), big(5), empty(3);
  for (int t = 1; t <= 3; ++t) a.push(t, t);
  small.push(7, 7);
  for (int t = 1; t <= 5; ++t) big.push(t, t);
  const MultiBuffer<double, 2>* in[] = {&a, &small, &big, &empty};
  // The lanes are, in order: full, one value in a smaller ring, a larger full ring, and empty.
  const auto m = LaneMultiBuffer<4>::from_buffers(in);
  // Capacity and count both come from lane 0. The other lanes are padded with zeros or cut to fit
  // it.
  EXPECT_EQ(m.capacity, 3u);
  EXPECT_EQ(m.count, 3u);
  EXPECT_EQ(lanes_of(m.vals[0][0]), V({1, 7, 1, 0}));
  EXPECT_EQ(lanes_of(m.vals[0][1]), V({2, 0, 2, 0}));
  EXPECT_EQ(lanes_of(m.vals[0][2]), V({3, 0, 3, 0}));  // big loses 4, 5
}

// ---------------- every lane count ----------------

template <class T>
class RingBufferLaneCounts : public ::testing::Test {};
using LaneCounts = ::testing::Types<std::integral_constant<std::size_t, 1>, std::integral_constant<std::size_t, 2>,
                                    std::integral_constant<std::size_t, 4>, std::integral_constant<std::size_t, 8>,
                                    std::integral_constant<std::size_t, 16>>;
// Every typed test below runs once for each of the lane counts 1, 2, 4, 8 and 16.
TYPED_TEST_SUITE(RingBufferLaneCounts, LaneCounts);

template <std::size_t L>
lanes_t<L> step(int t) {
  // Lane l of step t holds val(l, t), the same number pushed into lane l's scalar reference ring.
  return rb_detail::gather<lanes_t<L>>([&](std::size_t l) { return val(l, t); });
}

TYPED_TEST(RingBufferLaneCounts, SimdBufferMatchesScalarRings) {
  constexpr std::size_t L = TypeParam::value;
  const std::uint64_t cap = 5;
  std::array<Buffer<double>, L> ref;
  std::array<const Buffer<double>*, L> in;
  for (std::size_t l = 0; l < L; ++l) {
    ref[l] = Buffer<double>(cap);
    // Lane l gets cap + l preload pushes, so each lane enters from_buffers at a different index.
    for (int t = 0; t < static_cast<int>(cap + l); ++t) ref[l].push(val(l, -t));  // lanes at different positions
    in[l] = &ref[l];
  }
  auto s = SimdBuffer<L>::from_buffers(in);
  for (int t = 0; t < 7; ++t) {
    // The oldest value is checked before each push, because the push overwrites it.
    for (std::size_t l = 0; l < L; ++l) EXPECT_EQ(rb_detail::lane(s.oldest(), l), ref[l].oldest());
    s.push(step<L>(t));
    for (std::size_t l = 0; l < L; ++l) ref[l].push(val(l, t));
    for (std::size_t l = 0; l < L; ++l)
      for (std::uint64_t k = 0; k < cap; ++k) EXPECT_EQ(rb_detail::lane(s.back(k), l), ref[l].back(k));
  }
  const auto out = s.to_buffers();
  for (std::size_t l = 0; l < L; ++l) {
    EXPECT_EQ(out[l].to_vec(), ref[l].to_vec());
    Buffer<double> stored;
    // store(l) writes only lane l, and the result must equal that lane's entry in to_buffers.
    s.store(l, stored);
    EXPECT_EQ(stored, out[l]);
  }
}

TYPED_TEST(RingBufferLaneCounts, FixedSimdBufferMatchesScalarRings) {
  constexpr std::size_t L = TypeParam::value;
  std::array<FixedRingBuffer<double, 7>, L> ref;
  std::array<const FixedRingBuffer<double, 7>*, L> in;
  std::array<FixedRingBuffer<double, 7>*, L> outp;
  for (std::size_t l = 0; l < L; ++l) {
    // 7 + 2l pushes fill every ring and leave them at different indices.
    for (int t = 0; t < static_cast<int>(7 + 2 * l); ++t) ref[l].push(val(l, -t));
    in[l] = &ref[l];
  }
  auto s = FixedSimdBuffer<L, 7>::from_buffers(in);
  for (int t = 0; t < 9; ++t) {
    s.push(step<L>(t));
    for (std::size_t l = 0; l < L; ++l) ref[l].push(val(l, t));
    for (std::size_t l = 0; l < L; ++l)
      for (std::uint64_t k = 0; k < 7; ++k) EXPECT_EQ(rb_detail::lane(s.back(k), l), ref[l].back(k));
  }
  std::array<FixedRingBuffer<double, 7>, L> got;
  for (std::size_t l = 0; l < L; ++l) outp[l] = &got[l];
  s.to_buffers(outp);
  for (std::size_t l = 0; l < L; ++l) {
    EXPECT_EQ(got[l].to_vec(), ref[l].to_vec());
    // All the rings are full, so each scattered count is the window length 7.
    EXPECT_EQ(got[l].count, 7u);
  }
}

TYPED_TEST(RingBufferLaneCounts, MultiMirrorBufferMatchesScalarBuffers) {
  constexpr std::size_t L = TypeParam::value;
  const std::uint64_t cap = 4;
  std::array<MirrorBuffer, L> ref;
  std::array<const MirrorBuffer*, L> in;
  for (std::size_t l = 0; l < L; ++l) {
    ref[l] = MirrorBuffer(cap);
    for (int t = 0; t < static_cast<int>(cap + l); ++t) ref[l].push(val(l, -t));
    // count is set by hand so that each reference buffer is full before it is gathered.
    ref[l].count = cap;
    in[l] = &ref[l];
  }
  auto m = MultiMirrorBuffer<L>::from_buffers(in);
  for (int t = 0; t < 6; ++t) {
    m.push(step<L>(t));
    for (std::size_t l = 0; l < L; ++l) {
      ref[l].push(val(l, t));
      EXPECT_EQ(span_vec(m.window(l)), span_vec(ref[l].window()));
      EXPECT_EQ(m.newest(l), ref[l].newest());
    }
  }
  const auto out = m.to_buffers();
  for (std::size_t l = 0; l < L; ++l) {
    EXPECT_EQ(span_vec(out[l].window()), span_vec(ref[l].window()));
    // Each scattered buffer must still hold every slot equal to its mirror slot.
    for (std::size_t s = 0; s < cap; ++s) EXPECT_EQ(out[l].vals[s], out[l].vals[s + cap]);
  }
}

TYPED_TEST(RingBufferLaneCounts, UnsyncMirrorBufferIsExactPerLane) {
  constexpr std::size_t L = TypeParam::value;
  std::array<MirrorBuffer, L> ref;
  std::array<const MirrorBuffer*, L> in;
  for (std::size_t l = 0; l < L; ++l) {
    // The capacities cycle 1, 4, 2, 5, 3 as l grows, so neighbouring lanes never share a capacity.
    const std::uint64_t cap = 1 + (l * 3) % 5;  // capacities differ between lanes
    ref[l] = MirrorBuffer(cap);
    for (int t = 0; t < static_cast<int>(cap + l); ++t) ref[l].push(val(l, -t));
    ref[l].count = cap;
    in[l] = &ref[l];
  }
  auto u = UnsyncMirrorBuffer<L>::from_buffers(in);
  const auto same = u.to_buffers();
  // Before any push, the round trip must give back each input exactly, including its own index and
  // layout.
  for (std::size_t l = 0; l < L; ++l) EXPECT_EQ(same[l], ref[l]);
  // Eleven pushes exceed every capacity, which is at most 5, so each lane wraps at least twice.
  for (int t = 0; t < 11; ++t) {
    u.push(step<L>(t));
    for (std::size_t l = 0; l < L; ++l) {
      ref[l].push(val(l, t));
      EXPECT_EQ(span_vec(u.window(l)), span_vec(ref[l].window()));
    }
  }
  const auto out = u.to_buffers();
  for (std::size_t l = 0; l < L; ++l) EXPECT_EQ(out[l], ref[l]);
}

TYPED_TEST(RingBufferLaneCounts, UnsyncMultiBufferIsExactPerLane) {
  constexpr std::size_t L = TypeParam::value;
  std::array<Buffer<double>, L> ref;
  std::array<const Buffer<double>*, L> in;
  for (std::size_t l = 0; l < L; ++l) {
    const std::uint64_t cap = 1 + (l * 3) % 5;
    ref[l] = Buffer<double>(cap);
    for (int t = 0; t < static_cast<int>(cap + l); ++t) ref[l].push(val(l, -t));
    in[l] = &ref[l];
  }
  auto u = UnsyncMultiBuffer<L>::from_buffers(in);
  const auto same = u.to_buffers();
  for (std::size_t l = 0; l < L; ++l) EXPECT_EQ(same[l], ref[l]);
  for (int t = 0; t < 11; ++t) {
    // Each lane's oldest value is compared before the push that replaces it.
    for (std::size_t l = 0; l < L; ++l) EXPECT_EQ(rb_detail::lane(u.oldest_lanes(), l), ref[l].oldest());
    u.push(step<L>(t));
    for (std::size_t l = 0; l < L; ++l) {
      ref[l].push(val(l, t));
      // back is checked only up to each lane's own capacity, since the lanes differ in length.
      for (std::uint64_t k = 0; k < ref[l].capacity; ++k) EXPECT_EQ(u.back(l, k), ref[l].back(k));
    }
  }
  const auto out = u.to_buffers();
  for (std::size_t l = 0; l < L; ++l) EXPECT_EQ(out[l], ref[l]);  // full lanes: count agrees too
}

TYPED_TEST(RingBufferLaneCounts, LaneMultiBufferMatchesScalarBuffers) {
  constexpr std::size_t L = TypeParam::value;
  const std::uint64_t cap = 3;
  std::array<MultiBuffer<double, 2>, L> ref;
  std::array<const MultiBuffer<double, 2>*, L> in;
  for (std::size_t l = 0; l < L; ++l) {
    ref[l] = MultiBuffer<double, 2>(cap);
    // Row 1 receives the negative of row 0 in both the reference and the lane form.
    for (int t = 0; t < static_cast<int>(cap + l); ++t) ref[l].push(val(l, -t), -val(l, -t));
    in[l] = &ref[l];
  }
  auto m = LaneMultiBuffer<L>::from_buffers(in);
  for (int t = 0; t < 5; ++t) {
    for (std::size_t l = 0; l < L; ++l) EXPECT_EQ(rb_detail::lane(m.oldest(1), l), ref[l].oldest(1));
    const auto x = step<L>(t);
    // negate returns something converted back into a lane vector, which becomes the second row's
    // push.
    m.push(x, lanes_t<L>(negate(x)));
    for (std::size_t l = 0; l < L; ++l) ref[l].push(val(l, t), -val(l, t));
  }
  const auto out = m.to_buffers();
  for (std::size_t l = 0; l < L; ++l) {
    // to_vecs compares both rows of each lane, oldest to newest.
    EXPECT_EQ(out[l].to_vecs(), ref[l].to_vecs());
    MultiBuffer<double, 2> stored;
    m.store(l, stored);
    EXPECT_EQ(stored, out[l]);
  }
}

}  // namespace
}  // namespace ovira
