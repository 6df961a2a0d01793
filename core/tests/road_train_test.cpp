// The road train: seal, segment schedule, lane groups, views handed to the
// kernels, final states; plus a windowed-mean driver written the way the
// indicators use the train.
#include "road_train/road_train.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "road_train/lane_states.hpp"

namespace ovira {
namespace {

// ---------------------------------------------------------------------------
// A probe state and a kernel that records what the train hands it.

struct Probe {
  // Set to the series id at push, so each lane's calls can be traced back to their series.
  std::uint64_t id = 0;
  std::uint64_t next_in = 0;   // index of the next input sample it expects
  std::uint64_t next_out = 0;  // index of the next output value it writes
  // The lookback given at push, so Checker can compare it with what the group reports.
  std::uint64_t lookback = 0;
  // Number of kernel calls this lane took part in; a series that never joins keeps 0.
  std::uint64_t segments = 0;
};

// One kernel call: lane count, steps, and series ids in lane order, compared whole against
// expected schedules.
struct GroupCall {
  std::size_t lanes;
  std::size_t steps;
  std::vector<std::uint64_t> ids;
  bool operator==(const GroupCall&) const = default;
};

// Lets gtest print a mismatching GroupCall readably.
std::ostream& operator<<(std::ostream& os, const GroupCall& c) {
  os << "{L=" << c.lanes << " steps=" << c.steps << " ids=";
  for (auto id : c.ids) os << id << ',';
  return os << '}';
}

// Records every call; Max bounds the lane counts it can be instantiated for,
// so a train that formed a larger group would not compile.
template <std::size_t Max = 16>
struct Recorder {
  // Not owned; the caller's vector must outlive the run.
  std::vector<GroupCall>* log;
  template <std::size_t L>
  void run(const LaneGroup<Probe, L>& g) const {
    // Checked at instantiation, so any wider group the train dispatches fails the build rather
    // than the test.
    static_assert(L <= Max, "the train instantiated a kernel wider than its capacity");
    GroupCall c{L, g.steps(), {}};
    for (std::size_t l = 0; l < L; ++l) {
      // state(l) yields a mutable reference through the const group, so these advances reach the
      // states that finish returns.
      Probe& s = g.state(l);
      c.ids.push_back(s.id);
      // Advances both counters as a real kernel would after consuming and writing steps samples.
      s.next_in += g.steps();
      s.next_out += g.steps();
      ++s.segments;
    }
    log->push_back(c);
  }
};

// Input value k of series `id` at index i: unique and exact.
double sample(std::uint64_t id, std::size_t k, std::uint64_t i) {
  // For example, id 3, input 1, index 5 gives 3010005. The values stay distinct and exact while
  // the index stays below 1e4.
  return static_cast<double>(id) * 1e6 + static_cast<double>(k) * 1e4 + static_cast<double>(i);
}

// Owns the buffers of one series of a test train.
struct Buffers {
  // in holds n_in inputs of len samples. out holds n_out outputs of len - cursor values each, one
  // per sample from the cursor on; len 100 with cursor 7 gives 93.
  std::vector<std::vector<double>> in;
  std::vector<std::vector<double>> out;
  // Spans into in and out, rebuilt by views() after construction.
  std::vector<Series> in_views;
  std::vector<SeriesMut> out_views;

  Buffers(std::uint64_t id, std::size_t len, std::size_t cursor, std::size_t n_in = 1,
          std::size_t n_out = 1) {
    for (std::size_t k = 0; k < n_in; ++k) {
      in.emplace_back(len);
      for (std::size_t i = 0; i < len; ++i) in[k][i] = sample(id, k, i);
    }
    for (std::size_t m = 0; m < n_out; ++m) out.emplace_back(len - cursor, 0.0);
    views();
  }
  void views() {
    in_views.clear();
    out_views.clear();
    for (auto& v : in) in_views.emplace_back(v);
    for (auto& v : out) out_views.emplace_back(v);
  }
};

template <std::size_t N>
struct ProbeTrain {
  std::vector<Buffers> bufs;
  // One input and one output per series.
  RoadTrain<Probe, N> train{1, 1};

  // Pushes N series of the given lengths and cursors (lookback 0), ids 0..N-1.
  ProbeTrain(const std::vector<std::size_t>& lengths, const std::vector<std::size_t>& cursors) {
    // Reserving first keeps bufs from reallocating while it is filled, so each Buffers keeps its
    // address.
    bufs.reserve(N);
    for (std::size_t k = 0; k < N; ++k) bufs.emplace_back(k, lengths[k], cursors[k]);
    // Each Probe starts with next_in at the cursor and next_out 0, matching where the train begins
    // feeding that series.
    for (std::size_t k = 0; k < N; ++k)
      train.push({.inputs = bufs[k].in_views, .outputs = bufs[k].out_views,
                  .state = Probe{k, cursors[k], 0, 0, 0}, .id = k, .cursor = cursors[k]});
  }
};

// Series ids in the train's current order, which after sealing is the order sorted by start.
std::vector<std::uint64_t> train_ids(const auto& train) {
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < train.size(); ++i) ids.push_back(train.series(i).id);
  return ids;
}

// ---------------------------------------------------------------------------
// Seal: alignment and order.

TEST(RoadTrainSeal, StartsOrderAndPosition) {
  // starts_by_id is indexed by series id, order lists ids in train order after sealing, and
  // position is the seal position. Each start is max_len - length + cursor. In "unequal lengths",
  // id 1 gets 100 - 80 + 3 = 23 and id 3 gets 13; a stable sort gives 0, 2, 3, 1, and the position
  // is the smallest start, 3.
  struct Case {
    const char* what;
    std::vector<std::size_t> lengths, cursors;
    std::vector<std::uint64_t> starts_by_id, order;
    std::uint64_t position;
  };
  const Case cases[] = {
      {"unequal lengths", {100, 80, 100, 90}, {3, 3, 3, 3}, {3, 23, 3, 13}, {0, 2, 3, 1}, 3},
      {"all equal", {50, 50, 50, 50}, {5, 5, 5, 5}, {5, 5, 5, 5}, {0, 1, 2, 3}, 5},
      {"equal starts keep push order", {40, 40, 40, 40}, {5, 3, 3, 3}, {5, 3, 3, 3}, {1, 2, 3, 0}, 3},
      {"whole input consumed", {30, 30, 20, 30}, {4, 4, 20, 30}, {4, 4, 30, 30}, {0, 1, 2, 3}, 4},
      {"shorter by d joins d later", {60, 57, 60, 51}, {2, 2, 2, 2}, {2, 5, 2, 11}, {0, 2, 1, 3}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Buffers> bufs;
    for (std::size_t k = 0; k < 4; ++k) bufs.emplace_back(k, c.lengths[k], c.cursors[k]);
    RoadTrain<Probe, 4> train(1, 1);
    // Before the fourth push the train is unsealed: position reports id 0's given start of 7, and
    // the series keep push order with their starts as given.
    for (std::size_t k = 0; k < 4; ++k) {
      // A driver-given start only stands in as the position while filling.
      train.push({.inputs = bufs[k].in_views, .outputs = bufs[k].out_views, .id = k,
                  .start = k == 0 ? 7u : 0u, .cursor = c.cursors[k]});
      if (k < 3) {
        EXPECT_FALSE(train.sealed());
        EXPECT_EQ(train.position(), 7u);
        for (std::size_t i = 0; i <= k; ++i) {  // push order, starts as given
          EXPECT_EQ(train.series(i).id, i);
          EXPECT_EQ(train.series(i).start, i == 0 ? 7u : 0u);
        }
      }
    }
    // The fourth push fills capacity 4 and seals: starts are recomputed from lengths and cursors
    // and the series are sorted by them. In "whole input consumed", id 2 gets 30 - 20 + 20 = 30,
    // which equals max_len, so it never joins.
    EXPECT_TRUE(train.sealed());
    EXPECT_EQ(train_ids(train), c.order);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_EQ(train.series(i).start, c.starts_by_id[train.series(i).id]);
    EXPECT_EQ(train.position(), c.position);
  }
}

// ---------------------------------------------------------------------------
// Segments, stepped by hand: ten series of 100 samples and six of 50, all
// with cursor 7.

// Hands every lane's views to a check and records the call.
struct Viewer {
  // Not owned. check receives the group, the lane and that lane's series id.
  std::vector<GroupCall>* log;
  std::function<void(const GroupViews&, std::size_t, std::uint64_t)> check;
  template <std::size_t L>
  void run(const LaneGroup<Probe, L>& g) const {
    GroupCall c{L, g.steps(), {}};
    for (std::size_t l = 0; l < L; ++l) {
      c.ids.push_back(g.state(l).id);
      check(g, l, g.state(l).id);
    }
    log->push_back(c);
  }
};

// Long series start at 7. Short ones start at 100 - 50 + 7 = 57. So the first segment runs 7 to 57
// with the ten long series, and the second runs 57 to 100 with all sixteen.
TEST(RoadTrainSegments, TwoJoiningPointsThenDone) {
  ProbeTrain<16> t(std::vector<std::size_t>{100, 50, 100, 50, 100, 100, 50, 100, 100, 50, 100, 100, 50,
                                            100, 50, 100},
                   std::vector<std::size_t>(16, 7));
  auto& train = t.train;
  std::vector<std::uint64_t> long_ids, short_ids;
  for (std::uint64_t k = 0; k < 16; ++k) (t.bufs[k].in[0].size() == 100 ? long_ids : short_ids).push_back(k);
  ASSERT_EQ(long_ids.size(), 10u);
  EXPECT_EQ(train.position(), 7u);

  // Each lane's views: input [from, from + n) of its own series, output [ofrom, ofrom + n).
  auto check_views = [&](const GroupViews& g, std::size_t l, std::uint64_t id, std::size_t from,
                         std::size_t ofrom) {
    EXPECT_EQ(g.input(l).data(), t.bufs[id].in[0].data() + from);
    EXPECT_EQ(g.input(l).size(), g.steps());
    EXPECT_EQ(g.lookback(l), 0u);
    EXPECT_EQ(g.output(l).data(), t.bufs[id].out[0].data() + ofrom);
    EXPECT_EQ(g.output(l).size(), g.steps());
    // No aux pointer was pushed, so aux_ref is null and aux reads 0.
    EXPECT_EQ(g.aux_ref(l), nullptr);
    EXPECT_EQ(g.aux(l), 0u);
  };

  std::vector<GroupCall> log;

  Segment s1 = train.next_segment();
  ASSERT_TRUE(s1);
  EXPECT_EQ(s1.steps, 50u);
  EXPECT_EQ(s1.joined, 10u);
  // next_segment already moves the position to the segment's end, before run_segment is called.
  EXPECT_EQ(train.position(), 57u);
  train.run_segment(s1, Viewer{&log, [&](const GroupViews& g, std::size_t l, std::uint64_t id) {
                                 check_views(g, l, id, 7, 0);
                               }});
  ASSERT_EQ(log.size(), 2u);
  // Ten joined lanes split into groups of 8 and 2, in train order, which here is id order.
  EXPECT_EQ(log[0], (GroupCall{8, 50, std::vector<std::uint64_t>(long_ids.begin(), long_ids.begin() + 8)}));
  EXPECT_EQ(log[1], (GroupCall{2, 50, std::vector<std::uint64_t>(long_ids.begin() + 8, long_ids.end())}));
  // Only joined series advance: long ones reach cursor 57 and out_cursor 50, while short ones
  // still sit at 7 and 0.
  for (std::size_t i = 0; i < 16; ++i) {
    const TrainSeriesInfo& r = train.series(i);
    EXPECT_EQ(r.cursor, r.length == 100 ? 57u : 7u);
    EXPECT_EQ(r.out_cursor, r.length == 100 ? 50u : 0u);
  }

  log.clear();
  Segment s2 = train.next_segment();
  ASSERT_TRUE(s2);
  EXPECT_EQ(s2.steps, 43u);
  EXPECT_EQ(s2.joined, 16u);
  EXPECT_EQ(train.position(), 100u);
  train.run_segment(s2, Viewer{&log, [&](const GroupViews& g, std::size_t l, std::uint64_t id) {
                                 const bool is_long = t.bufs[id].in[0].size() == 100;
                                 // Long lanes continue where they stopped. Short lanes begin at
                                 // their own cursor 7 and output 0, even though the train position
                                 // is 57.
                                 check_views(g, l, id, is_long ? 57 : 7, is_long ? 50 : 0);
                               }});
  // Train order puts the long ids (start 7) before the short ones (start 57), each in id order.
  std::vector<std::uint64_t> all = long_ids;
  all.insert(all.end(), short_ids.begin(), short_ids.end());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], (GroupCall{16, 43, all}));

  // Done, and done again, without moving.
  for (int i = 0; i < 2; ++i) {
    // Past the end, next_segment returns false and leaves the position at 100.
    EXPECT_FALSE(train.next_segment());
    EXPECT_EQ(train.position(), 100u);
  }
  // finish hands back every state, in id order.
  const std::vector<Probe> states = train.finish();
  ASSERT_EQ(states.size(), 16u);
  for (std::uint64_t k = 0; k < 16; ++k) EXPECT_EQ(states[k].id, k);
}

// ---------------------------------------------------------------------------
// Lane groups: the joined series split into the one-bits of their count,
// largest first, in train order.

template <std::size_t N>
std::vector<GroupCall> first_segment(std::size_t joined) {
  // Every third series (cycling) is long; the long ones join first.
  std::vector<std::size_t> lengths(N, 10), cursors(N, 0);
  // Stepping by 3 modulo N reaches every slot for N = 2, 4, 8 or 16. Long series start at 0 and
  // short ones at 10, so the first segment has exactly `joined` lanes and 10 steps.
  std::size_t placed = 0;
  for (std::size_t k = 0; placed < joined; k = (k + 3) % N)
    if (lengths[k] == 10) lengths[k] = 20, ++placed;
  ProbeTrain<N> t(lengths, cursors);
  std::vector<GroupCall> log;
  const Segment s = t.train.next_segment();
  EXPECT_EQ(s.joined, joined);
  if (s) t.train.run_segment(s, Recorder<N>{&log});
  // The expected ids of the groups come from the lengths: long ones in id order.
  std::vector<std::uint64_t> ids;
  for (std::uint64_t k = 0; k < N; ++k)
    if (lengths[k] == 20) ids.push_back(k);
  // Groups must cover the long ids consecutively, in id order.
  std::size_t at = 0;
  for (GroupCall& c : log) {
    EXPECT_EQ(c.ids, std::vector<std::uint64_t>(ids.begin() + at, ids.begin() + at + c.lanes));
    at += c.lanes;
  }
  EXPECT_EQ(at, joined);
  return log;
}

std::vector<std::size_t> lanes_of(const std::vector<GroupCall>& log) {
  std::vector<std::size_t> v;
  for (const auto& c : log) v.push_back(c.lanes);
  return v;
}

TEST(RoadTrainGroups, BinaryDecompositionOfTheJoinedCount) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(lanes_of(first_segment<16>(16)), (V{16}));
  // 13 = 8 + 4 + 1, and 7 = 4 + 2 + 1.
  EXPECT_EQ(lanes_of(first_segment<16>(13)), (V{8, 4, 1}));
  EXPECT_EQ(lanes_of(first_segment<16>(7)), (V{4, 2, 1}));
  EXPECT_EQ(lanes_of(first_segment<16>(15)), (V{8, 4, 2, 1}));
  EXPECT_EQ(lanes_of(first_segment<16>(1)), (V{1}));
  EXPECT_EQ(lanes_of(first_segment<8>(8)), (V{8}));
  EXPECT_EQ(lanes_of(first_segment<8>(6)), (V{4, 2}));
  EXPECT_EQ(lanes_of(first_segment<4>(3)), (V{2, 1}));
  EXPECT_EQ(lanes_of(first_segment<4>(4)), (V{4}));
  EXPECT_EQ(lanes_of(first_segment<2>(1)), (V{1}));
  EXPECT_EQ(lanes_of(first_segment<2>(2)), (V{2}));
}

// Every lane count up to N is called, none above (the Recorder's bound makes a
// wider instantiation a compile error); N equal series make one call.
template <std::size_t N>
void check_lane_counts() {
  SCOPED_TRACE(N);
  std::vector<std::size_t> lengths(N), cursors(N, 1);
  // Series k starts at max_len - (10 + k) + 1, so all starts differ and the joined count grows by
  // one per segment. Every count from 1 to N occurs, and together their one-bits give every power
  // of two up to N.
  for (std::size_t k = 0; k < N; ++k) lengths[k] = 10 + k;  // all joined counts 1..N occur
  ProbeTrain<N> t(lengths, cursors);
  std::vector<GroupCall> log;
  t.train.run(Recorder<N>{&log});
  std::set<std::size_t> seen;
  for (const auto& c : log) seen.insert(c.lanes);
  std::set<std::size_t> expected;
  for (std::size_t L = 1; L <= N; L *= 2) expected.insert(L);
  EXPECT_EQ(seen, expected);

  // Equal series give one segment: 30 - 4 = 26 steps over all N lanes, after which every next_in
  // reaches 30.
  ProbeTrain<N> same(std::vector<std::size_t>(N, 30), std::vector<std::size_t>(N, 4));
  log.clear();
  const std::vector<Probe> states = same.train.run(Recorder<N>{&log});
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].lanes, N);
  EXPECT_EQ(log[0].steps, 26u);
  for (std::uint64_t k = 0; k < N; ++k) EXPECT_EQ(states[k].next_in, 30u);
}

TEST(RoadTrainGroups, LaneCountsPerCapacity) {
  check_lane_counts<2>();
  check_lane_counts<4>();
  check_lane_counts<8>();
  check_lane_counts<16>();
}

// ---------------------------------------------------------------------------
// Final states.

TEST(RoadTrainFinish, NeverJoiningSeriesAndPushOrder) {
  {
    // Id 2 consumed its whole input in the warm-up: no kernel sees it, its
    // state comes back untouched at its place.
    ProbeTrain<4> t({30, 30, 20, 25}, {4, 4, 20, 4});
    // The starts are 4, 4, 30 and 9. Segment 4 to 9 has ids 0 and 1. Segment 9 to 30 has ids 0, 1
    // and 3, split 2 + 1. Hence lanes 2, 2, 1.
    std::vector<GroupCall> log;
    const std::vector<Probe> states = t.train.run(Recorder<4>{&log});
    for (const auto& c : log) EXPECT_EQ(std::count(c.ids.begin(), c.ids.end(), 2u), 0);
    ASSERT_EQ(states.size(), 4u);
    for (std::uint64_t k = 0; k < 4; ++k) EXPECT_EQ(states[k].id, k);
    EXPECT_EQ(states[2].segments, 0u);
    EXPECT_EQ(states[2].next_in, 20u);
    EXPECT_EQ(states[0].next_in, 30u);
    EXPECT_EQ(states[3].next_in, 25u);
    EXPECT_EQ(lanes_of(log), (std::vector<std::size_t>{2, 2, 1}));  // ids 0,1 | 0,1 | 3
  }
  {
    // Nobody joins: no kernel call, the drivers' states in id order.
    ProbeTrain<4> t({5, 8, 0, 3}, {5, 8, 0, 3});
    // Every cursor equals its length, so every start equals max_len 8 and no segment exists.
    std::vector<GroupCall> log;
    const std::vector<Probe> states = t.train.run(Recorder<4>{&log});
    EXPECT_TRUE(log.empty());
    for (std::uint64_t k = 0; k < 4; ++k) EXPECT_EQ(states[k].id, k);
  }
  {
    // Sealed as ids 1, 2, 3, 0; the states still come back as 0, 1, 2, 3.
    ProbeTrain<4> t({40, 40, 40, 40}, {5, 3, 3, 3});
    // The starts are 5, 3, 3, 3. Segment 3 to 5 (2 steps) has three lanes split 2 + 1. Segment 5
    // to 40 has all four lanes for 35 steps.
    ASSERT_EQ(train_ids(t.train), (std::vector<std::uint64_t>{1, 2, 3, 0}));
    std::vector<GroupCall> log;
    const std::vector<Probe> states = t.train.run(Recorder<4>{&log});
    EXPECT_EQ(log, (std::vector<GroupCall>{{2, 2, {1, 2}}, {1, 2, {3}}, {4, 35, {1, 2, 3, 0}}}));
    for (std::uint64_t k = 0; k < 4; ++k) {
      EXPECT_EQ(states[k].id, k);
      EXPECT_EQ(states[k].next_in, 40u);
    }
  }
  {
    // finish sorts by id, whatever the push order; equal ids keep push order.
    std::vector<Buffers> bufs;
    for (std::uint64_t k = 0; k < 4; ++k) bufs.emplace_back(k, 6, 2);
    RoadTrain<Probe, 4> train(1, 1);
    // States are tagged 100 + push index. Sorting by id stably gives id 0 → 101, id 1 → 103, then
    // the two id-2 states in push order, 100 and 102.
    const std::uint64_t ids[] = {2, 0, 2, 1};
    for (std::size_t k = 0; k < 4; ++k)
      train.push({.inputs = bufs[k].in_views, .outputs = bufs[k].out_views,
                  .state = Probe{100 + k, 2, 0, 0, 0}, .id = ids[k], .cursor = 2});
    std::vector<GroupCall> log;
    const std::vector<Probe> states = train.run(Recorder<4>{&log});
    std::vector<std::uint64_t> got;
    for (const Probe& p : states) got.push_back(p.id);
    EXPECT_EQ(got, (std::vector<std::uint64_t>{101, 103, 100, 102}));
  }
}

struct Empty {};
struct Counter {
  // Adds lanes times steps for each call, so the total is the number of lane-steps run.
  int* calls;
  template <std::size_t L>
  void run(const LaneGroup<Empty, L>& g) const {
    *calls += static_cast<int>(L * g.steps());
  }
};

TEST(RoadTrainFinish, EmptyStateType) {
  std::vector<Buffers> bufs;
  bufs.emplace_back(0, 9, 1);
  bufs.emplace_back(1, 7, 1);
  RoadTrain<Empty, 2> train(1, 1);
  for (std::uint64_t k = 0; k < 2; ++k)
    train.push({.inputs = bufs[k].in_views, .outputs = bufs[k].out_views, .id = k, .cursor = 1});
  int calls = 0;
  EXPECT_EQ(train.run(Counter{&calls}).size(), 2u);
  // The starts are 1 and 3. Segment 1 to 3 runs one lane for 2 steps and segment 3 to 9 runs two
  // lanes for 6 steps: 14 in all, each series' length minus its cursor.
  EXPECT_EQ(calls, 8 + 6);
}

// ---------------------------------------------------------------------------
// A windowed mean driven the way the indicators drive the train: lane form
// gathered and scattered once per call, the shared period in the kernel
// object (by asset) or a period per lane through aux (by option).

struct SumState {
  // sum is the running sum of the current window; multiplier is 1 / period, fixed per series.
  double sum = 0.0;
  double multiplier = 0.0;
};

template <std::size_t L>
struct SumLanes {
  lanes_t<L> sum, multiplier;
};

// State is converted to lane form once per kernel call rather than once per step.
template <std::size_t L, class Refs>
SumLanes<L> load_states(const Refs& s) {
  return {gather_field<L>(s, &SumState::sum), gather_field<L>(s, &SumState::multiplier)};
}
template <std::size_t L, class Refs>
void store_states(const SumLanes<L>& v, const Refs& s) {
  // Only sum is written back, since multiplier never changes inside the kernel.
  scatter_field<L>(v.sum, s, &SumState::sum);
}

struct MeanCall {
  std::size_t lanes;
  std::size_t steps;
  std::vector<std::uint64_t> periods;
  bool operator==(const MeanCall&) const = default;
};

// window[l] = lane l's window length: the sample leaving at step i is element
// i, the entering one element window[l] + i.
template <std::size_t L>
void mean_steps(const LaneGroup<SumState, L>& g, const std::array<std::uint64_t, L>& window) {
  // Each lane's input view starts lookback samples before its cursor, and lookback equals the
  // window here. So element i leaves the window and element window + i enters it. The sum is
  // updated as sum + (enter - leave), the same expression and order as scalar_mean, so results
  // match bit for bit.
  SumLanes<L> st = load_states<L>(g.states);
  const std::array<const double*, L> leave = g.input_ptrs();
  std::array<const double*, L> enter = leave;
  for (std::size_t l = 0; l < L; ++l) enter[l] += window[l];
  const std::array<double*, L> out = g.output_ptrs();
  for (std::size_t i = 0; i < g.steps(); ++i) {
    st.sum = st.sum + (load_column<L>(enter, i) - load_column<L>(leave, i));
    store_column<L>(out, i, st.multiplier * st.sum);
  }
  store_states<L>(st, g.states);
}

struct MeanByAsset {
  // One period shared by all lanes, held by the kernel object rather than per series.
  std::uint64_t period;  // the call's context
  std::vector<MeanCall>* log = nullptr;
  template <std::size_t L>
  void run(const LaneGroup<SumState, L>& g) const {
    std::array<std::uint64_t, L> w;
    w.fill(period);
    if (log) log->push_back({L, g.steps(), std::vector<std::uint64_t>(w.begin(), w.end())});
    mean_steps<L>(g, w);
  }
};

struct MeanByOption {
  std::vector<MeanCall>* log = nullptr;
  template <std::size_t L>
  void run(const LaneGroup<SumState, L>& g) const {
    // Each lane's period comes from its aux pointer and must equal its lookback, since the driver
    // pushes both as p.
    const std::array<std::uint64_t, L> w = g.aux_values();
    for (std::size_t l = 0; l < L; ++l) EXPECT_EQ(g.lookback(l), w[l]);
    if (log) log->push_back({L, g.steps(), std::vector<std::uint64_t>(w.begin(), w.end())});
    mean_steps<L>(g, w);
  }
};

// The scalar reference: warm-up sum of the first p samples, then one output
// per later sample.
std::pair<std::vector<double>, double> scalar_mean(const std::vector<double>& x, std::size_t p) {
  double sum = 0.0;
  // Warm-up: the sum of the first p samples, so the first output covers samples 1 to p.
  for (std::size_t i = 0; i < p; ++i) sum = sum + x[i];
  const double mult = 1.0 / static_cast<double>(p);
  std::vector<double> out;
  for (std::size_t k = p; k < x.size(); ++k) {
    sum = sum + (x[k] - x[k - p]);
    out.push_back(mult * sum);
  }
  return {out, sum};
}

std::vector<double> noisy_series(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> d(-50.0, 150.0);
  std::vector<double> x(n);
  for (double& v : x) v = d(rng);
  return x;
}

// A by-option driver over one series: option set k has window periods[k].
template <std::size_t N>
std::pair<std::vector<std::vector<double>>, std::vector<SumState>> mean_by_option(
    const std::vector<double>& x, const std::array<std::uint64_t, N>& periods, std::vector<MeanCall>* log) {
  // The same series is pushed once per option set. Each set's start is len - len + p = p, so sets
  // join in order of period. aux points into periods, which must outlive run.
  const Series in[] = {x};
  std::vector<std::vector<double>> outs(N);
  RoadTrain<SumState, N> train(1, 1);
  for (std::size_t k = 0; k < N; ++k) {
    const std::uint64_t p = periods[k];
    outs[k].assign(x.size() - p, 0.0);
    const SeriesMut out[] = {outs[k]};
    SumState s;
    // The state is pre-warmed exactly as scalar_mean warms up, so both begin from the same sum.
    for (std::size_t i = 0; i < p; ++i) s.sum = s.sum + x[i];
    s.multiplier = 1.0 / static_cast<double>(p);
    train.push({.inputs = in, .outputs = out, .state = s, .id = k, .lookback = p, .cursor = p,
                .aux = &periods[k]});
  }
  return {std::move(outs), train.run(MeanByOption{log})};
}

TEST(RoadTrainDriver, ByOptionScheduleAndValues) {
  struct Case {
    std::array<std::uint64_t, 4> periods;
    std::size_t len;
    std::vector<MeanCall> calls;
  };
  // Case one, starts 3, 10, 3, 5. Segment 3 to 5 has sets 0 and 2. Segment 5 to 10 adds set 3,
  // split 2 + 1. Segment 10 to 20 has all four, ordered by period 3, 3, 5, 10. Case two, starts 5,
  // 10, 20, 10, stable-sorted to 0, 1, 3, 2. This gives 1 lane, then 2 + 1, then 4.
  const Case cases[] = {
      // Join at 3 (sets 0, 2), 5 (set 3), 10 (set 1).
      {{3, 10, 3, 5}, 20, {{2, 2, {3, 3}}, {2, 5, {3, 3}}, {1, 5, {5}}, {4, 10, {3, 3, 5, 10}}}},
      // Join at 5 (set 0), 10 (sets 1, 3), 20 (set 2).
      {{5, 10, 20, 10}, 30, {{1, 5, {5}}, {2, 10, {5, 10}}, {1, 10, {10}}, {4, 10, {5, 10, 10, 20}}}},
  };
  for (const Case& c : cases) {
    const std::vector<double> x = noisy_series(c.len, c.len);
    std::vector<MeanCall> log;
    auto [outs, states] = mean_by_option<4>(x, c.periods, &log);
    EXPECT_EQ(log, c.calls);
    for (std::size_t k = 0; k < 4; ++k) {
      auto [ref, ref_sum] = scalar_mean(x, c.periods[k]);
      // Exact equality holds because the kernel does the same floating-point operations in the
      // same order as the scalar reference.
      EXPECT_EQ(outs[k], ref) << "option set " << k;  // bit for bit
      EXPECT_EQ(states[k].sum, ref_sum);
      EXPECT_EQ(states[k].multiplier, 1.0 / static_cast<double>(c.periods[k]));
    }
  }
}

TEST(RoadTrainDriver, ByAssetSixteenLengthsMatchScalar) {
  constexpr std::size_t N = 16;
  const std::uint64_t p = 4;
  std::vector<std::vector<double>> xs, outs(N);
  std::vector<std::array<Series, 1>> ins(N);
  // (k * 5) % 16 permutes 0 to 15, so the sixteen lengths are distinct (30 to 135) and every
  // joined count from 1 to 16 appears.
  for (std::size_t k = 0; k < N; ++k) xs.push_back(noisy_series(30 + 7 * ((k * 5) % N), k));
  RoadTrain<SumState, N> train(1, 1);
  for (std::size_t k = 0; k < N; ++k) {
    ins[k] = {xs[k]};
    outs[k].assign(xs[k].size() - p, 0.0);
    const SeriesMut out[] = {outs[k]};
    SumState s;
    for (std::size_t i = 0; i < p; ++i) s.sum = s.sum + xs[k][i];
    s.multiplier = 1.0 / static_cast<double>(p);
    train.push({.inputs = ins[k], .outputs = out, .state = s, .id = k, .lookback = p, .cursor = p});
  }
  const std::vector<SumState> states = train.run(MeanByAsset{p});
  for (std::size_t k = 0; k < N; ++k) {
    auto [ref, ref_sum] = scalar_mean(xs[k], p);
    EXPECT_EQ(outs[k], ref) << "asset " << k;
    EXPECT_EQ(states[k].sum, ref_sum);
  }
}

// ---------------------------------------------------------------------------
// Randomised: every output value of every series is written exactly once, in
// order, by the groups the schedule prescribes, and every kernel sees the
// input window [cursor - lookback, cursor + steps) of each of its lanes.

struct Checker {
  std::vector<GroupCall>* log;
  // Not owned. Indexed by series id; 0 means no aux pointer was pushed.
  std::vector<std::uint64_t>* aux_of;  // expected aux value by id (0 = none)
  template <std::size_t L>
  void run(const LaneGroup<Probe, L>& g) const {
    GroupCall c{L, g.steps(), {}};
    const std::size_t steps = g.steps();
    // A fatal assertion here returns only from run; random_trains checks HasFatalFailure
    // afterwards.
    ASSERT_GT(steps, 0u);
    for (std::size_t l = 0; l < L; ++l) {
      Probe& s = g.state(l);
      c.ids.push_back(s.id);
      ASSERT_EQ(g.lookback(l), s.lookback);
      EXPECT_EQ(g.aux(l), (*aux_of)[s.id]);
      for (std::size_t k = 0; k < g.input_count(); ++k) {
        const Series in = g.input(l, k);
        // Each input view spans lookback + steps samples, starting lookback before the lane's
        // next_in. sample() makes every element's expected value checkable.
        ASSERT_EQ(in.size(), s.lookback + steps);
        for (std::size_t j = 0; j < in.size(); ++j)
          ASSERT_EQ(in[j], sample(s.id, k, s.next_in - s.lookback + j)) << "lane " << l << " input " << k;
      }
      for (std::size_t m = 0; m < g.output_count(); ++m) {
        const SeriesMut out = g.output(l, m);
        // Absent optional outputs arrive as empty spans and are skipped.
        if (out.empty()) continue;
        ASSERT_EQ(out.size(), steps);
        for (std::size_t i = 0; i < steps; ++i) {
          // Outputs start at zero, so a nonzero value means a second write.
          ASSERT_EQ(out[i], 0.0) << "written twice";
          // Writes the 1-based output position, so the final check sees 1..n in order.
          out[i] = static_cast<double>(s.next_out + i + 1);
        }
      }
      s.next_in += steps;
      s.next_out += steps;
    }
    log->push_back(c);
  }
};

template <std::size_t N>
void random_trains(std::mt19937_64& rng, int trials) {
  auto pick = [&](std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
  };
  // Guard values are written before and after each output's region, to catch writes outside it.
  constexpr double kPrefix = -7.0, kSlack = -9.0;
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE(::testing::Message() << "N=" << N << " trial " << trial);
    const std::size_t n_in = pick(1, 3), n_out = pick(1, 3);
    // In one trial in four, every series has the same length.
    const bool equal_lengths = pick(0, 3) == 0;
    const std::size_t common = pick(0, 60);

    struct Spec {
      std::size_t len, cursor, lookback, prefix, slack;
      std::vector<bool> present;  // per output
    };
    std::vector<Spec> spec(N);
    std::vector<std::vector<std::vector<double>>> ins(N), outs(N);
    std::vector<std::vector<Series>> in_views(N);
    std::vector<std::vector<SeriesMut>> out_views(N);
    std::vector<std::uint64_t> aux_vals(N), aux_of(N);
    RoadTrain<Probe, N> train(n_in, n_out);
    for (std::uint64_t k = 0; k < N; ++k) {
      Spec& s = spec[k];
      s.len = equal_lengths ? common : pick(0, 60);
      // One cursor in four equals the length, giving series that never join.
      s.cursor = pick(0, 3) == 0 ? s.len : pick(0, s.len);
      s.lookback = pick(0, s.cursor);
      s.prefix = pick(0, 2);
      s.slack = pick(0, 1);
      for (std::size_t i = 0; i < n_in; ++i) {
        // Later inputs may be longer than the first; push accepts that.
        const std::size_t extra = i == 0 ? 0 : pick(0, 3);  // later inputs may be longer
        ins[k].emplace_back(s.len + extra);
        for (std::size_t j = 0; j < s.len + extra; ++j) ins[k][i][j] = sample(k, i, j);
      }
      for (std::size_t m = 0; m < n_out; ++m) {
        // Output 0 is always present. Later outputs are present two times in three, otherwise an
        // empty span.
        const bool present = m == 0 || pick(0, 2) != 0;
        s.present.push_back(present);
        std::vector<double> buf;
        if (present) {
          // Layout: prefix guards, len - cursor zeros, then slack guards. The view skips the
          // prefix but runs through the slack, so a write past len - cursor that stays inside the
          // view is still caught.
          buf.assign(s.prefix, kPrefix);
          buf.resize(s.prefix + (s.len - s.cursor), 0.0);
          buf.resize(buf.size() + s.slack, kSlack);
        }
        outs[k].push_back(std::move(buf));
      }
      for (auto& v : ins[k]) in_views[k].emplace_back(v);
      for (auto& v : outs[k])
        out_views[k].push_back(v.empty() ? SeriesMut{} : SeriesMut(v).subspan(s.prefix));
      // Half the series get an aux pointer; the value drawn anyway is used only when one is.
      const bool has_aux = pick(0, 1) == 1;
      aux_vals[k] = pick(1, 1000);
      aux_of[k] = has_aux ? aux_vals[k] : 0;
      train.push({.inputs = in_views[k], .outputs = out_views[k],
                  .state = Probe{k, s.cursor, 0, s.lookback, 0}, .id = k, .lookback = s.lookback,
                  .cursor = s.cursor, .aux = has_aux ? &aux_vals[k] : nullptr});
    }

    // The expected schedule, worked out independently of the train.
    std::size_t max_len = 0;
    for (const Spec& s : spec) max_len = std::max(max_len, s.len);
    std::vector<std::size_t> start(N);
    for (std::size_t k = 0; k < N; ++k) start[k] = max_len - spec[k].len + spec[k].cursor;
    std::vector<std::uint64_t> by_start(N);
    for (std::size_t k = 0; k < N; ++k) by_start[k] = k;
    std::stable_sort(by_start.begin(), by_start.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return start[a] < start[b]; });
    std::set<std::size_t> bounds;
    for (std::size_t k = 0; k < N; ++k)
      if (start[k] < max_len) bounds.insert(start[k]);
    bounds.insert(max_len);
    std::vector<GroupCall> expected;
    for (auto it = bounds.begin(); std::next(it) != bounds.end(); ++it) {
      const std::size_t pos = *it, steps = *std::next(it) - pos;
      std::size_t joined = 0;
      while (joined < N && start[by_start[joined]] <= pos) ++joined;
      std::size_t at = 0;
      for (std::size_t L = N; L >= 1; L /= 2)
        if (joined - at >= L) {
          expected.push_back({L, steps, std::vector<std::uint64_t>(by_start.begin() + at, by_start.begin() + at + L)});
          at += L;
        }
    }

    std::vector<GroupCall> log;
    const std::vector<Probe> states = train.run(Checker{&log, &aux_of});
    // A fatal failure inside Checker ends this trial before comparing schedules.
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(log, expected);

    ASSERT_EQ(states.size(), N);
    for (std::uint64_t k = 0; k < N; ++k) {
      const Spec& s = spec[k];
      EXPECT_EQ(states[k].id, k);
      // Every series ends fully consumed, including non-joining ones whose cursor already equals
      // their length.
      EXPECT_EQ(states[k].next_in, s.len);
      EXPECT_EQ(states[k].next_out, s.len - s.cursor);
      for (std::size_t m = 0; m < n_out; ++m) {
        const std::vector<double>& buf = outs[k][m];
        if (!s.present[m]) {
          EXPECT_TRUE(buf.empty());
          continue;
        }
        const std::size_t n = s.len - s.cursor;
        for (std::size_t i = 0; i < s.prefix; ++i) EXPECT_EQ(buf[i], kPrefix);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(buf[s.prefix + i], static_cast<double>(i + 1));
        for (std::size_t i = 0; i < s.slack; ++i) EXPECT_EQ(buf[s.prefix + n + i], kSlack);
      }
    }
  }
}

TEST(RoadTrainProperty, EveryOutputWrittenOnceInOrder) {
  // A fixed seed keeps failures reproducible.
  std::mt19937_64 rng(0x0b1a5eedULL);
  random_trains<2>(rng, 300);
  random_trains<4>(rng, 300);
  random_trains<8>(rng, 300);
  random_trains<16>(rng, 300);
}

// ---------------------------------------------------------------------------
// The lane-state helpers.

TEST(RoadTrainLaneStates, GatherScatterProject) {
  struct Inner {
    double v = 0.0;
    std::uint64_t n = 0;
  };
  struct Outer {
    double a = 0.0;
    Inner inner;
  };
  // s[0] appears twice in `four`, so duplicated references are exercised.
  Outer s[3] = {{1.5, {10.0, 1}}, {2.5, {20.0, 2}}, {3.5, {30.0, 3}}};
  const std::array<Outer*, 4> four = {&s[0], &s[1], &s[2], &s[0]};
  const std::array<Outer*, 3> three = {&s[0], &s[1], &s[2]};

  // Fewer references than lanes: the missing lanes gather as 0.
  const Lanes<4> a = gather_field<4>(three, &Outer::a);
  // gather_field copies one member from each referenced state into a Lanes value.
  EXPECT_EQ(a.get(0), 1.5);
  EXPECT_EQ(a.get(2), 3.5);
  EXPECT_EQ(a.get(3), 0.0);
  // Adds 1 to every lane; only the three referenced states are written.
  scatter_field<4>(a + Lanes<4>::splat(1.0), three, &Outer::a);
  EXPECT_EQ(s[0].a, 2.5);
  EXPECT_EQ(s[2].a, 4.5);

  // project_states maps each state pointer to a pointer to its member, keeping the duplicate.
  const std::array<Inner*, 4> inner = project_states(four, &Outer::inner);
  EXPECT_EQ(inner[3], &s[0].inner);
  // gather_values and scatter_values do the same for non-double members, through a plain
  // std::array.
  std::array<std::uint64_t, 4> n = gather_values<4>(inner, &Inner::n);
  EXPECT_EQ(n, (std::array<std::uint64_t, 4>{1, 2, 3, 1}));
  n[1] = 7;
  scatter_values<4>(n, inner, &Inner::n);
  EXPECT_EQ(s[1].inner.n, 7u);

  const std::array<Outer*, 1> one = {&s[1]};
  // For one lane, the gathered value compares directly with a double, and scatter takes a plain
  // double.
  EXPECT_EQ(gather_field<1>(one, &Outer::a), 3.5);
  scatter_field<1>(9.0, one, &Outer::a);
  EXPECT_EQ(s[1].a, 9.0);

  // More references than lanes is a broken contract.
  EXPECT_THROW(gather_field<2>(three, &Outer::a), InternalError);

  const double x0[] = {1, 2, 3}, x1[] = {4, 5, 6};
  double y0[3] = {}, y1[3] = {};
  // load_column<L> reads element i of each lane's array; store_column<L> writes one.
  const Lanes<2> col = load_column<2>({x0, x1}, 2);
  EXPECT_EQ(col.get(0), 3.0);
  EXPECT_EQ(col.get(1), 6.0);
  store_column<2>({y0, y1}, 1, col);
  EXPECT_EQ(y0[1], 3.0);
  EXPECT_EQ(y1[1], 6.0);
}

// ---------------------------------------------------------------------------
// Broken limits are internal failures, never out-of-bounds access.

TEST(RoadTrainLimits, BrokenSeriesAreInternalFailures) {
  // Train with 2 inputs and 2 outputs. Push requires lookback ≤ cursor ≤ the first input's length.
  // The first output must be non-empty and hold at least length - cursor values (10 - 2 = 8 here).
  // Later outputs may be empty, but otherwise are no shorter. Later inputs must be no shorter than
  // the first. Counts must match exactly.
  std::vector<double> x(10, 1.0), shorter(9, 1.0), out(8, 0.0), out_short(7, 0.0), none;
  struct Case {
    const char* what;
    std::vector<Series> in;
    std::vector<SeriesMut> out;
    std::uint64_t lookback, cursor;
    bool ok;
  };
  const Case cases[] = {
      {"fits", {x, x}, {out, none}, 2, 2, true},
      {"empty optional output", {x, x}, {out, SeriesMut{}}, 0, 2, true},
      {"longer later input", {shorter, x}, {out_short, none}, 2, 2, true},
      {"cursor past the input", {x, x}, {out, none}, 0, 11, false},
      {"lookback above cursor", {x, x}, {out, none}, 3, 2, false},
      {"first output too short", {x, x}, {out_short, none}, 2, 2, false},
      {"first output empty", {x, x}, {SeriesMut{}, out}, 2, 2, false},
      {"later output too short", {x, x}, {out, out_short}, 2, 2, false},
      {"later input shorter", {x, shorter}, {out, none}, 2, 2, false},
      {"too few inputs", {x}, {out, none}, 2, 2, false},
      {"too many outputs", {x, x}, {out, none, none}, 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoadTrain<Probe, 2> train(2, 2);
    auto push = [&] {
      train.push({.inputs = c.in, .outputs = c.out, .lookback = c.lookback, .cursor = c.cursor});
    };
    if (c.ok) {
      EXPECT_NO_THROW(push());
    } else {
      EXPECT_THROW(push(), InternalError);
    }
  }

  // Running a train that is not full, or pushing onto a full one.
  const Series in[] = {x};
  const SeriesMut outs[] = {out};
  RoadTrain<Probe, 2> train(1, 1);
  // One series in a capacity-2 train leaves it unsealed, so asking for a segment throws.
  train.push({.inputs = in, .outputs = outs, .cursor = 2});
  EXPECT_THROW(train.next_segment(), InternalError);
  train.push({.inputs = in, .outputs = outs, .id = 1, .cursor = 2});
  // The second push filled the train; a third is rejected.
  EXPECT_THROW(train.push({.inputs = in, .outputs = outs, .cursor = 2}), InternalError);
}

}  // namespace
}  // namespace ovira
