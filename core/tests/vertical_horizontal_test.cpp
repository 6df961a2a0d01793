// VHF: worked examples in every form, the window extremes and their ages,
// flat windows (the sum reset to exactly 0), NaN inputs and the divisor
// floor, lanes that agree whatever their group, blocks and steps, option and
// length errors of every form, min_data, the JSON form with the
// continuation's invariants, and the generic cross-form check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "common/count.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/vertical_horizontal/vhf.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::One;
using testing::same;
using testing::same_bits;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;
constexpr auto kOk = testing::kOk;

// The core API as the cross-form check calls it; by-asset states come back
// with their ring of changes re-laid oldest first.
struct VhfApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::vhf)
  OVIRA_CROSS_FORM_API_BY_OPTION_(vhf)
  static std::string state_key(const State& s) {
    State t = s;
    Buffer<double>& b = t.state.buffer;
    b.vals = s.state.buffer.to_vec();
    b.index = 0;
    b.prev_idx = b.capacity - 1;
    return json::write(t);
  }
};

Vec vec(const OutVec& o) { return Vec(o.begin(), o.end()); }

// The definition written out: brute-force extremes of the last p inputs, the
// running sum in the order of the step, the sum reset to 0 when every change
// of the window is 0, the floor that keeps NaN.
Vec reference(const Vec& x, std::size_t p) {
  const double eps = 2.220446049250313e-16;
  const auto value = [&](std::size_t t, double s) {
    double lo = x[t], hi = x[t];
    bool nan = false;
    for (std::size_t i = t + 1 - p; i <= t; ++i) {
      nan = nan || x[i] != x[i];
      lo = std::min(lo, x[i]);
      hi = std::max(hi, x[i]);
    }
    const double range = nan ? kNaN : hi - lo;
    return std::pair{range, range / (s > eps || s != s ? s : eps)};
  };
  Vec ring;
  double s = 0.0;
  for (std::size_t i = 1; i <= p; ++i) {
    ring.push_back(std::fabs(x[i] - x[i - 1]));
    s = s + ring.back();
  }
  Vec out{value(p, s).second};
  for (std::size_t t = p + 1; t < x.size(); ++t) {
    const double d = std::fabs(x[t] - x[t - 1]);
    s = s + (d - ring.front());
    ring.erase(ring.begin());
    ring.push_back(d);
    if (value(t, s).first == 0.0 && ring.front() == 0.0) s = 0.0;
    out.push_back(value(t, s).second);
  }
  return out;
}

// ============================================================ worked examples

TEST(VhfExamples, Table) {
  const struct {
    const char* name;
    Vec x;
    double period;
    Vec want;
  } rows[] = {
      // The changes 10 and 1; the extremes of [0, 1] only.
      {"p2 [10, 0, 1]: 1/11", {10, 0, 1}, 2, {1.0 / 11.0}},
      {"p3 [0, 5, 1, 5]: 4/13", {0, 5, 1, 5}, 3, {4.0 / 13.0}},
      {"p2 [1, 3, 2]", {1, 3, 2}, 2, {1.0 / 3.0}},
      {"p2.9 runs as p2", {1, 3, 2}, 2.9, {1.0 / 3.0}},
      {"period 1: zeros", {1, 4, 2, 8}, 1, {0, 0, 0}},
      {"constant: zeros", {5, 5, 5, 5, 5}, 3, {0, 0}},
      {"p2 rising", {1, 2, 4, 8, 16}, 2, {2.0 / 3.0, 4.0 / 6.0, 8.0 / 12.0}},
      // A flat window after moves: the sum is reset to 0, and the next move
      // gives range / change = 1 exactly (the residue 5.6e-17 would be kept
      // by the running sum alone).
      {"p2 flat after moves", {0.1, 0.3, 0.7, 0.7, 0.7, 0.7, 0.8}, 2, {0.6666666666666666, 0, 0, 0, 1}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const One x(r.x);
    auto w = vhf::indicator(x.in(), Vec{r.period});
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(same_bits(vec(w->outputs[0]), r.want));
    EXPECT_TRUE(same_bits(r.want, reference(r.x, static_cast<std::size_t>(r.period))));
    // Continued from the first value on, bar by bar.
    const std::size_t p = static_cast<std::size_t>(r.period);
    auto h = vhf::indicator(One(Vec(r.x.begin(), r.x.begin() + p + 1)).in(), Vec{r.period});
    ASSERT_TRUE(h.ok());
    Vec got = vec(h->outputs[0]);
    for (std::size_t t = p + 1; t < r.x.size(); ++t) {
      auto c = vhf::batch(h->state, One(Vec{r.x[t]}).in());
      ASSERT_TRUE(c.ok());
      got.push_back(c.value()[0][0]);
    }
    EXPECT_TRUE(same_bits(got, r.want));
    EXPECT_EQ(json::write(h->state), json::write(w->state));
    // Both batch forms: each lane as the whole run.
    const One other(testing::random_walk(30, 4));
    const std::array<Inputs, 2> assets{other.in(), x.in()};
    auto ba = vhf::by_asset<2>(assets, Vec{r.period}, {});
    ASSERT_TRUE(ba.ok());
    EXPECT_TRUE(same_bits(vec(ba->outputs[1][0]), r.want));
    const Vec two{2.0}, mine{r.period};
    const std::array<Options, 2> sets{Options(two), Options(mine)};
    auto bo = vhf::by_option<2>(x.in(), sets, {});
    ASSERT_TRUE(bo.ok());
    EXPECT_TRUE(same_bits(vec(bo->outputs[1][0]), r.want));
  }
}

TEST(VhfExamples, TheDefinitionOverRandomWalks) {
  for (const double p : {1.0, 2.0, 3.0, 14.0, 50.0}) {
    SCOPED_TRACE(p);
    const Vec x = testing::random_walk(400, static_cast<std::uint32_t>(p));
    auto w = vhf::indicator(One(x).in(), Vec{p});
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(same_bits(vec(w->outputs[0]), reference(x, static_cast<std::size_t>(p))));
  }
}

// The state after a run: changes in the ring, the newest most extreme input
// of the last p and its age (a tie goes to the newer bar), the last input,
// the sum, and the last p + 1 inputs.
TEST(VhfExamples, StateFields) {
  const struct {
    const char* name;
    Vec x;
    double period;
    double min;
    std::uint64_t min_trail;
    double max;
    std::uint64_t max_trail;
    double sum;
  } rows[] = {
      {"p3 [0, 5, 1, 5]: the later 5", {0, 5, 1, 5}, 3, 1, 1, 5, 0, 13},
      {"p2 [1, 3, 2]", {1, 3, 2}, 2, 2, 0, 3, 1, 3},
      {"ties: the newer", {2, 5, 2, 5, 3}, 4, 2, 2, 5, 1, 11},
      {"the oldest has left", {1, 9, 4, 6, 5}, 3, 4, 2, 6, 1, 8},
      {"period 1", {3, 1, 2}, 1, 2, 0, 2, 0, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const One x(r.x);
    auto w = vhf::indicator(x.in(), Vec{r.period});
    ASSERT_TRUE(w.ok());
    const vhf::State& s = w->state.state;
    EXPECT_EQ(s.min_state.extreme, r.min);
    EXPECT_EQ(s.min_state.trail, r.min_trail);
    EXPECT_EQ(s.max_state.extreme, r.max);
    EXPECT_EQ(s.max_state.trail, r.max_trail);
    EXPECT_EQ(s.sum, r.sum);
    EXPECT_EQ(s.prev_real, r.x.back());
    const std::size_t p = static_cast<std::size_t>(r.period);
    EXPECT_EQ(w->state.real, Vec(r.x.end() - static_cast<std::ptrdiff_t>(p + 1), r.x.end()));
    EXPECT_EQ(w->state.period, p);
    // The same in a lane of a batch.
    const One other(testing::random_walk(40, 2));
    const std::array<Inputs, 4> assets{other.in(), other.in(), x.in(), other.in()};
    auto ba = vhf::by_asset<4>(assets, Vec{r.period}, {});
    ASSERT_TRUE(ba.ok());
    EXPECT_EQ(VhfApi::state_key(ba->states[2]), VhfApi::state_key(w->state));
  }
}

// ============================================================ NaN and infinities

TEST(VhfNan, ANanInputMakesEveryLaterValueNanUntilAFlatWindow) {
  // The NaN change makes the running sum NaN, and the floor keeps it NaN, so
  // the values are NaN from the NaN's bar on (in the warm-up too), also after
  // the NaN has left the extremes' window. p + 1 equal inputs reset the sum.
  const Vec base = testing::random_walk(40, 9);
  for (const std::size_t at : {1u, 4u, 10u}) {
    SCOPED_TRACE(at);
    Vec x = base;
    x[at] = kNaN;
    auto w = vhf::indicator(One(x).in(), Vec{4.0});
    ASSERT_TRUE(w.ok());
    const Vec v = vec(w->outputs[0]);
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_EQ(std::isnan(v[k]), k + 4 >= at) << k;
    EXPECT_TRUE(std::isnan(w->state.state.sum));
    EXPECT_TRUE(same_bits(v, reference(x, 4)));
    // Five equal inputs: the window's changes are all 0, the sum is 0 again.
    Vec healed = x;
    for (const double y : {7.0, 7.0, 7.0, 7.0, 7.0, 8.0}) healed.push_back(y);
    auto h = vhf::indicator(One(healed).in(), Vec{4.0});
    ASSERT_TRUE(h.ok());
    const Vec hv = vec(h->outputs[0]);
    EXPECT_TRUE(same(hv[hv.size() - 2], 0.0));
    EXPECT_TRUE(same(hv.back(), 1.0));  // range 1 over the one change 1
    EXPECT_EQ(h->state.state.sum, 1.0);
    // The other lanes of a batch are not touched.
    const One clean(base);
    const One xs(x);
    const std::array<Inputs, 2> assets2{xs.in(), clean.in()};
    auto ba = vhf::by_asset<2>(assets2, Vec{4.0}, {});
    ASSERT_TRUE(ba.ok());
    EXPECT_TRUE(same_bits(vec(ba->outputs[0][0]), v));
    auto alone = vhf::indicator(clean.in(), Vec{4.0});
    EXPECT_TRUE(testing::same_outputs(ba->outputs[1], alone->outputs));
  }
}

TEST(VhfNan, TheFloor) {
  // A sum at or below 2^-52 is raised to 2^-52: equal inputs give 0, and a
  // range over a tiny path a large finite value.
  const double tiny = 1e-17;
  auto w = vhf::indicator(One(Vec{1.0, 1.0, 1.0 + 2.220446049250313e-16}).in(), Vec{2.0});
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w->outputs[0][0], 1.0);
  auto t = vhf::indicator(One(Vec{0.0, tiny, 0.0}).in(), Vec{2.0});
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(same(t->outputs[0][0], tiny / 2.220446049250313e-16));
  // An infinite input: infinite changes, then NaN once inf - inf meets.
  auto i = vhf::indicator(One(Vec{1.0, kInf, 2.0, 3.0, 4.0}).in(), Vec{2.0});
  ASSERT_TRUE(i.ok());
  for (const double v : i->outputs[0]) EXPECT_TRUE(std::isnan(v)) << v;
}

// ============================================================ lanes

TEST(VhfLanes, TheSameBitsWhateverTheGroup) {
  // One asset alone in a one-lane group (N = 2 with a shorter partner) and
  // inside groups of 2, 4, 8 and 16 of assets at other window positions: the
  // same outputs and states.
  const One a(testing::random_walk(300, 5));
  std::vector<One> others;
  for (std::uint32_t k = 1; k <= 15; ++k) others.emplace_back(testing::random_walk(300 - 7 * k, 20 + k));
  auto run = [&](auto n_tag) -> BatchRun<vhf::IndicatorState> {
    constexpr std::size_t N = decltype(n_tag)::value;
    std::array<Inputs, N> assets;
    assets[0] = a.in();
    for (std::size_t k = 1; k < N; ++k) assets[k] = others[k - 1].in();
    auto r = vhf::by_asset<N>(assets, Vec{9.0}, {});
    EXPECT_TRUE(r.ok());
    return std::move(r.value());
  };
  auto whole = vhf::indicator(a.in(), Vec{9.0});
  ASSERT_TRUE(whole.ok());
  const auto same_as_whole = [&](const BatchRun<vhf::IndicatorState>& r) {
    EXPECT_TRUE(testing::same_outputs(r.outputs[0], whole->outputs));
    EXPECT_EQ(VhfApi::state_key(r.states[0]), VhfApi::state_key(whole->state));
  };
  same_as_whole(run(std::integral_constant<std::size_t, 2>{}));
  same_as_whole(run(std::integral_constant<std::size_t, 4>{}));
  same_as_whole(run(std::integral_constant<std::size_t, 8>{}));
  same_as_whole(run(std::integral_constant<std::size_t, 16>{}));
}

TEST(VhfLanes, MixedPeriodsInOneGroup) {
  // Periods 2, 5, 14 and 30 (and 1) side by side: every lane as the whole run
  // of its period, its ring at its own position.
  const One x(testing::random_walk(200, 31));
  const Vec p[] = {{2.0}, {5.0}, {14.0}, {30.0}, {1.0}, {30.0}, {2.0}, {7.0}};
  std::array<Options, 8> sets;
  for (std::size_t k = 0; k < 8; ++k) sets[k] = p[k];
  auto bo = vhf::by_option<8>(x.in(), sets, {});
  ASSERT_TRUE(bo.ok());
  for (std::size_t k = 0; k < 8; ++k) {
    auto w = vhf::indicator(x.in(), p[k]);
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(testing::same_outputs(bo->outputs[k], w->outputs)) << k;
    EXPECT_EQ(json::write(bo->states[k]), json::write(w->state)) << k;
  }
}

TEST(VhfLanes, BlocksAndStepsAgree) {
  // Long segments take the extremes from the block method, short ones step
  // them bar by bar: the same bits and the same state, across chunk
  // boundaries, for windows shorter and longer than a chunk.
  const Vec x = testing::random_walk(20000, 12);
  for (const double p : {1.0, 2.0, 10.0, 1000.0, 9000.0}) {
    SCOPED_TRACE(p);
    auto whole = vhf::indicator(One(x).in(), Vec{p});
    ASSERT_TRUE(whole.ok());
    const std::size_t k = static_cast<std::size_t>(p) + 1;
    auto state = vhf::indicator(One(Vec(x.begin(), x.begin() + k)).in(), Vec{p});
    ASSERT_TRUE(state.ok());
    Vec v = vec(state->outputs[0]);
    for (std::size_t at = k; at < x.size();) {
      const std::size_t e = std::min(x.size(), at + 3);
      auto c = vhf::batch(state->state, One(Vec(x.begin() + at, x.begin() + e)).in());
      ASSERT_TRUE(c.ok());
      for (const double y : c.value()[0]) v.push_back(y);
      at = e;
    }
    EXPECT_TRUE(same_bits(v, vec(whole->outputs[0])));
    EXPECT_EQ(json::write(state->state), json::write(whole->state));
  }
}

// ============================================================ errors

TEST(VhfErrors, EveryForm) {
  // The whole input tests the period first; the by-asset form each asset's
  // length first, then the period; the by-option form the length against the
  // longest period, then every period.
  const testing::ErrorRow rows[] = {
      {"period 0.5", testing::call_form<VhfApi>, 20, {{0.5}, {3}}, kInvalid, kInvalid, kInvalid},
      {"period 0", testing::call_form<VhfApi>, 20, {{0.0}, {3}}, kInvalid, kInvalid, kInvalid},
      {"period -3", testing::call_form<VhfApi>, 20, {{-3.0}, {3}}, kInvalid, kInvalid, kInvalid},
      {"period NaN", testing::call_form<VhfApi>, 20, {{kNaN}, {3}}, kInvalid, kInvalid, kInvalid},
      {"period 0.5, empty", testing::call_form<VhfApi>, 0, {{0.5}, {0.5}}, kInvalid, kShort, kShort},
      {"p bars", testing::call_form<VhfApi>, 14, {{14}, {14}}, kShort, kShort, kShort},
      {"p + 1 bars", testing::call_form<VhfApi>, 15, {{14}, {14}}, kOk, kOk, kOk},
      {"period 1, two bars", testing::call_form<VhfApi>, 2, {{1}, {1}}, kOk, kOk, kOk},
      {"period 1, one bar", testing::call_form<VhfApi>, 1, {{1}, {1}}, kShort, kShort, kShort},
      {"period 14.9, 15 bars", testing::call_form<VhfApi>, 15, {{14.9}, {14.9}}, kOk, kOk, kOk},
      {"period 1e30", testing::call_form<VhfApi>, 20, {{1e30}, {1e30}}, kShort, kShort, kShort},
      {"period 1e20 beside 3", testing::call_form<VhfApi>, 20, {{3}, {1e20}}, kOk, kOk, kShort},
      // By option: the longest period first, then every period.
      {"periods 0.5, 3 over 10 bars", testing::call_form<VhfApi>, 10, {{0.5}, {3}}, kInvalid, kInvalid, kInvalid},
      {"periods 0.5, 20 over 10 bars", testing::call_form<VhfApi>, 10, {{0.5}, {20}}, kInvalid, kInvalid, kShort},
      {"periods 3, NaN over 10 bars", testing::call_form<VhfApi>, 10, {{3}, {kNaN}}, kOk, kOk, kInvalid},
  };
  testing::check_error_rows(rows);
  // By asset: a period longer than one asset but not the others.
  const One good(testing::random_walk(30, 3)), short_one(testing::random_walk(10, 5));
  const std::array<Inputs, 4> a{good.in(), good.in(), short_one.in(), good.in()};
  EXPECT_EQ(vhf::by_asset<4>(a, Vec{10.0}, {}).error(), kShort);
  EXPECT_TRUE(vhf::by_asset<4>(a, Vec{9.0}, {}).ok());
  // The continuation: an empty chunk leaves the state as it was.
  auto w = vhf::indicator(good.in(), Vec{5.0});
  const std::string before = json::write(w->state);
  EXPECT_EQ(vhf::batch(w->state, One(Vec{}).in()).error(), kShort);
  EXPECT_EQ(json::write(w->state), before);
  // A state assembled by hand that does not fit its period.
  vhf::IndicatorState broken = w->state;
  broken.real.pop_back();
  EXPECT_EQ(vhf::batch(broken, One(Vec{1.0}).in()).error(), IndicatorError::InvalidIndicatorState);
}

TEST(VhfErrors, MinData) {
  const struct {
    double period;
    std::uint64_t need;
  } rows[] = {{14, 15}, {14.9, 15}, {1, 2}, {0.5, 1}, {0, 1}, {-5, 1}, {kNaN, 1}, {1e30, kCountMax}};
  for (const auto& r : rows) EXPECT_EQ(vhf::min_data(Vec{r.period}), r.need) << r.period;
  EXPECT_EQ(vhf::min_data(Vec{14.0, 3.0}), 15u);
  // Honest: min_data bars give one value, one bar fewer NotEnoughData.
  for (const double p : {1.0, 2.0, 14.0}) {
    const std::size_t need = static_cast<std::size_t>(vhf::min_data(Vec{p}));
    auto ok = vhf::indicator(One(testing::random_walk(need, 1)).in(), Vec{p});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->outputs[0].size(), 1u);
    EXPECT_EQ(vhf::indicator(One(testing::random_walk(need - 1, 1)).in(), Vec{p}).error(), kShort);
  }
}

// ============================================================ state texts

TEST(VhfJson, FormAndInvariants) {
  // Period 2 over 1, 3, 2: changes [2, 1], min 2 (age 0), max 3 (age 1).
  auto w = vhf::indicator(One(Vec{1.0, 3.0, 2.0}).in(), Vec{2.0});
  ASSERT_TRUE(w.ok());
  const std::string buf = R"("buffer":{"vals":[2.0,1.0],"index":0,"capacity":2,"count":2,"prev_idx":1})";
  const std::string mm = R"("min_state":{"min":2.0,"trail":0,"state":null},"max_state":{"max":3.0,"trail":1,"state":null})";
  const std::string st = "{" + buf + "," + mm + R"(,"prev_real":2.0,"sum":3.0})";
  const std::string text = R"({"state":)" + st + R"(,"real":[1.0,3.0,2.0],"period":2})";
  EXPECT_EQ(json::write(w->state), text);
  const auto with_state = [](const std::string& s) { return R"({"state":)" + s + R"(,"real":[1.0,3.0,2.0],"period":2})"; };
  const testing::TextRow rows[] = {
      {text, ""},
      // Keys in any order, unknown keys skipped, the array forms.
      {R"({"period":2,"x":[1],"real":[1.0,3.0,2.0],"state":)" + st + "}", ""},
      {R"([[{"vals":[2.0,1.0],"index":0,"capacity":2,"count":2,"prev_idx":1},[2.0,0,null],[3.0,1,null],2.0,3.0],)"
       R"([1,3,2],2])",
       ""},
      {R"({"state":)" + st + R"(,"real":[1.0,3.0,2.0]})", "missing field `period` at line 1 column 226"},
      {R"({"state":{)" + buf + "," + mm + R"(,"prev_real":2.0},"real":[1.0,3.0,2.0],"period":2})",
       "missing field `sum` at line 1 column 194"},
      {R"({"state":{)" + buf + "," + mm + R"(,"prev_real":2.0,"sum":3.0,"sum":3.0},"real":[1.0,3.0,2.0],"period":2})",
       "duplicate field `sum` at line 1 column 210"},
      {R"({"state":[{"vals":[2.0,1.0],"index":0,"capacity":2,"count":2,"prev_idx":1},[2.0,0,null],[3.0,1,null],2.0],)"
       R"("real":[1.0,3.0,2.0],"period":2})",
       "invalid length 4, expected struct State with 5 elements at line 1 column 105"},
      {"[" + st + "]", "invalid length 1, expected struct IndicatorState with 3 elements at line 1 column 197"},
      // The buffer only as an object.
      {with_state(R"([[2.0,1.0,0,2,2,1],[2.0,0,null],[3.0,1,null],2.0,3.0])"),
       "invalid type: sequence, expected a Buffer struct at line 1 column 11"},
      {with_state(R"({)" + buf + "," + mm + R"(,"prev_real":2.0,"sum":"3"})"),
       "invalid type: string \"3\", expected f64 at line 1 column 203"},
      // The continuation's invariants.
      {R"({"state":)" + st + R"(,"real":[1.0,3.0,2.0],"period":0})",
       "invalid state: `period` is 0, expected at least 1 at line 1 column 237"},
      {R"({"state":)" + st + R"(,"real":[3.0,2.0],"period":2})",
       "invalid state: `real` holds 2 values, expected `period` + 1 at line 1 column 233"},
      {R"({"state":)" + st + R"(,"real":[0.0,1.0,3.0,2.0],"period":3})",
       "invalid state: `buffer` has capacity 2, expected `period` 3 at line 1 column 241"},
      {with_state(R"({"buffer":{"vals":[2.0,1.0],"index":0,"capacity":2,"count":1,"prev_idx":1},)" + mm +
                  R"(,"prev_real":2.0,"sum":3.0})"),
       "invalid state: `buffer` holds 1 values, expected a full window of 2 at line 1 column 237"},
      {with_state(R"({"buffer":{"vals":[2.0,1.0],"index":2,"capacity":2,"count":2,"prev_idx":1},)" + mm +
                  R"(,"prev_real":2.0,"sum":3.0})"),
       "invalid state: `index` 2 is not below `capacity` 2 at line 1 column 83"},
      {with_state(R"({"buffer":{"vals":[2.0],"index":0,"capacity":2,"count":2,"prev_idx":1},)" + mm +
                  R"(,"prev_real":2.0,"sum":3.0})"),
       "invalid state: `vals` holds 1 values, expected `capacity` 2 at line 1 column 79"},
      {with_state("{" + buf + "," + mm + R"(,"prev_real":3.0,"sum":3.0})"),
       "invalid state: `prev_real` is not the last value of `real` at line 1 column 237"},
      {with_state(R"({"buffer":{"vals":[1.0,2.0],"index":0,"capacity":2,"count":2,"prev_idx":1},)" + mm +
                  R"(,"prev_real":2.0,"sum":3.0})"),
       "invalid state: `buffer` does not hold the changes of `real` at line 1 column 237"},
      {with_state("{" + buf + R"(,"min_state":{"min":1.0,"trail":0,"state":null},)" +
                  R"("max_state":{"max":3.0,"trail":1,"state":null},"prev_real":2.0,"sum":3.0})"),
       "invalid state: `min_state` is not the minimum of the window and the age of its newest holder at line 1 "
       "column 237"},
      {with_state("{" + buf + R"(,"min_state":{"min":2.0,"trail":0,"state":null},)" +
                  R"("max_state":{"max":3.0,"trail":7,"state":null},"prev_real":2.0,"sum":3.0})"),
       "invalid state: `max_state` is not the maximum of the window and the age of its newest holder at line 1 "
       "column 237"},
  };
  testing::check_text_rows<vhf::IndicatorState>(rows, text);
  // null reads as NaN: a state that has taken in a NaN reads back and goes on
  // giving NaN.
  auto n = vhf::indicator(One(Vec{1.0, 2.0, kNaN}).in(), Vec{2.0});
  ASSERT_TRUE(n.ok());
  const std::string nt = json::write(n->state);
  EXPECT_NE(nt.find(R"("sum":null)"), std::string::npos) << nt;
  auto back = json::read<vhf::IndicatorState>(nt);
  ASSERT_TRUE(back.ok()) << back.error() << " in " << nt;
  EXPECT_EQ(json::write(back.value()), nt);
  const One more(Vec{3.0, 4.0});
  auto a = vhf::batch(n->state, more.in());
  auto b = vhf::batch(back.value(), more.in());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(testing::same_outputs(a.value(), b.value()));
}

TEST(VhfJson, ABatchStateContinuesLikeTheWholeRun) {
  // A by-asset state (its ring at the group's position) and a by-option state
  // continued by the continuation: the same values as the whole run's state.
  const One a(testing::random_walk(100, 1)), b(testing::random_walk(93, 3));
  const std::array<Inputs, 2> assets{a.in(), b.in()};
  auto ba = vhf::by_asset<2>(assets, Vec{10.0}, {});
  auto wb = vhf::indicator(b.in(), Vec{10.0});
  ASSERT_TRUE(ba.ok() && wb.ok());
  const One more(testing::random_walk(30, 5));
  auto c1 = vhf::batch(ba->states[1], more.in());
  auto c2 = vhf::batch(wb->state, more.in());
  ASSERT_TRUE(c1.ok() && c2.ok());
  EXPECT_TRUE(testing::same_outputs(c1.value(), c2.value()));
  EXPECT_EQ(VhfApi::state_key(ba->states[1]), VhfApi::state_key(wb->state));
  // Its text reads back.
  auto back = json::read<vhf::IndicatorState>(json::write(ba->states[0]));
  ASSERT_TRUE(back.ok()) << back.error();
}

// ============================================================ cross forms

TEST(VhfCrossForm, AllForms) {
  // Prices that stand still now and then: flat windows among the moves.
  const auto steps = [](std::size_t n, std::uint32_t seed, std::size_t) {
    Vec x = testing::random_walk(n, seed);
    for (std::size_t i = 0; i < n; ++i)
      if ((i / 5) % 4 == 1) x[i] = x[i - i % 5];
    return std::vector<Vec>{x};
  };
  for (auto c : std::vector<testing::CrossCase>{
           {"p14", {14.0}, {{5}, {14}, {1}, {2}, {30}, {3.9}}},
           {"p1", {1.0}, {{1}, {8}, {2}}},
           {"p2", {2.0}, {{2}, {3}, {1}}},
           {"p37", {37.0}, {{37}, {64}, {4}}},
       }) {
    testing::check_cross_forms<VhfApi>(c);
    c.make_inputs = steps;
    testing::check_cross_forms<VhfApi>(c);
    // NaN and infinite inputs.
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<VhfApi>(c);
  }
}

}  // namespace
}  // namespace ovira
