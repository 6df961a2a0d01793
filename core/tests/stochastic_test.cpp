// STOCH: a plain reference computation against every form, the alignment
// and lengths, the range floor (flat windows, NaN ranges), option and length
// errors of every form, honest min_data, the JSON form with the
// continuation's invariants, and the generic cross-form check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/count.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/stochastic/stoch.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::same_bits;
using testing::same_vecs;
using testing::to_vecs;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;
constexpr auto kUneven = IndicatorError::InvalidInputs;
constexpr auto kOk = testing::kOk;

// The by-asset batch re-lays each ring oldest first; states compare with
// both rings in age order.
struct StochApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::stoch)
  OVIRA_CROSS_FORM_API_BY_OPTION_(stoch)
  static std::string state_key(const State& s) {
    State t = s;
    for (Buffer<double> stoch::State::*ring : {&stoch::State::prev_k, &stoch::State::prev_d}) {
      Buffer<double>& b = t.state.*ring;
      b.vals = (s.state.*ring).to_vec();
      b.index = 0;
      b.prev_idx = 0;
    }
    return json::write(t);
  }
};


using testing::Bars;
using testing::kind_of;

// The definition written out plainly (finite inputs): the window extremes by
// scanning, raw %K from bar k + 1, the warm-up's sums as (sum + new) - old,
// the steady sums as sum + (new - old).
std::vector<Vec> reference(const Bars& b, std::size_t k, std::size_t s, std::size_t d) {
  const Vec &high = b.series[0], &low = b.series[1], &close = b.series[2];
  const std::size_t n = b.size(), S = k + s + d;
  Vec sk, sd, rk(s, 0.0), rd(d, 0.0);
  std::size_t ik = 0, id = 0, ck = 0;
  double ksum = 0, dsum = 0;
  const double km = 1.0 / static_cast<double>(s), dm = 1.0 / static_cast<double>(d);
  for (std::size_t t = k + 1; t < n; ++t) {
    double lo = low[t + 1 - k], hi = high[t + 1 - k];
    for (std::size_t i = t + 1 - k; i <= t; ++i) {
      lo = std::min(lo, low[i]);
      hi = std::max(hi, high[i]);
    }
    const double r = hi - lo;
    const double raw = ((close[t] - lo) * 100.0) / (r > kEps ? r : kEps);
    if (t < S) {
      ksum = ksum + raw;
      if (ck == s) ksum = ksum - rk[ik];
      rk[ik] = raw;
      ik = (ik + 1) % s;
      if (ck < s) ++ck;
      if (ck == s) {
        const double slow = km * ksum;
        sk.push_back(slow);
        dsum = dsum + slow;
        rd[id] = slow;
        id = (id + 1) % d;
      }
    } else {
      ksum = ksum + (raw - rk[ik]);
      rk[ik] = raw;
      ik = (ik + 1) % s;
      const double slow = km * ksum;
      dsum = dsum + (slow - rd[id]);
      rd[id] = slow;
      id = (id + 1) % d;
      sk.push_back(slow);
      sd.push_back(dm * dsum);
    }
  }
  return {sk, sd};
}

Bars market(std::size_t n, std::uint32_t seed) {
  const Vec mid = testing::random_walk(n, seed), spread = testing::mixed_magnitudes(n, seed + 1);
  std::vector<Vec> d(3, Vec(n));
  for (std::size_t i = 0; i < n; ++i) {
    d[0][i] = mid[i] + 1e-2 * std::abs(spread[i]);
    d[1][i] = mid[i] - 1e-2 * std::abs(spread[i]);
    d[2][i] = mid[i] + 0.5e-2 * spread[i] * ((i % 3) - 1.0);
  }
  return Bars(std::move(d));
}

// Every form against the reference: whole input, continued from every kind
// of split, by asset (lane 1 of two) and by option (lane 1 of two), short
// and long runs (the long ones take the block path of the extremes).
TEST(StochValues, EveryFormMatchesTheDefinition) {
  const struct {
    std::array<double, 3> o;
    std::size_t n;
  } rows[] = {{{14, 3, 3}, 30}, {{14, 3, 3}, 21}, {{1, 1, 1}, 12}, {{5, 1, 4}, 300}, {{2.5, 2.5, 2.5}, 40},
              {{20, 7, 2}, 5000}, {{3, 9, 1}, 90}, {{14.9, 3.2, 3.7}, 22}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.o[0]) + " " + std::to_string(r.o[1]) + " " + std::to_string(r.o[2]));
    const Bars b = market(r.n, 7);
    const Vec o(r.o.begin(), r.o.end());
    const auto want = reference(b, to_count(r.o[0]), to_count(r.o[1]), to_count(r.o[2]));
    auto w = stoch::indicator(b.in(), o);
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(same_vecs(to_vecs(w->outputs), want));
    const std::size_t need = static_cast<std::size_t>(stoch::min_data(o));
    for (const std::size_t split : {need, need + 1, (need + r.n) / 2, r.n - 1}) {
      if (split >= r.n || split < need) continue;
      auto h = stoch::indicator(b.cut(0, split).in(), o);
      ASSERT_TRUE(h.ok()) << split << " " << static_cast<int>(h.error());
      auto t = stoch::batch(h->state, b.cut(split, r.n).in());
      ASSERT_TRUE(t.ok());
      const std::size_t drop = r.n - split;
      for (std::size_t m = 0; m < 2; ++m) {
        const Vec tail(want[m].end() - static_cast<std::ptrdiff_t>(drop), want[m].end());
        EXPECT_TRUE(same_bits(Vec(t.value()[m].begin(), t.value()[m].end()), tail)) << split;
      }
      EXPECT_EQ(json::write(h->state), json::write(w->state));
    }
    const Bars other = market(r.n + 37, 8);
    const std::array<Inputs, 2> assets{other.in(), b.in()};
    auto a = stoch::by_asset<2>(assets, o, {});
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(same_vecs(to_vecs(a->outputs[1]), want));
    const Vec o1{1, 1, 1};
    const std::array<Options, 2> sets{Options(o1), Options(o)};
    auto p = stoch::by_option<2>(b.in(), sets, {});
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(same_vecs(to_vecs(p->outputs[1]), want));
  }
}

// Lengths and alignment, the range floor and NaN.
TEST(StochValues, Examples) {
  const auto run = [](const Bars& b, Vec o) { return to_vecs(stoch::indicator(b.in(), o)->outputs); };
  // [14, 3, 3]: 30 bars give 13 and 10 values; 21 bars 4 and 1.
  const Bars b30 = market(30, 3);
  auto o30 = run(b30, {14, 3, 3});
  EXPECT_EQ(o30[0].size(), 13u);
  EXPECT_EQ(o30[1].size(), 10u);
  auto o21 = run(b30.cut(0, 21), {14, 3, 3});
  EXPECT_EQ(o21[0].size(), 4u);
  ASSERT_EQ(o21[1].size(), 1u);
  // Fractional options: periods 2, 2, 2, but 8 bars needed (n - 4, n - 6 values).
  EXPECT_EQ(stoch::indicator(b30.cut(0, 7).in(), Vec{2.5, 2.5, 2.5}).error(), kShort);
  auto of = run(b30.cut(0, 8), {2.5, 2.5, 2.5});
  EXPECT_EQ(of[0].size(), 4u);
  EXPECT_EQ(of[1].size(), 2u);
  // All bars equal: every value 0.
  const Bars flat({Vec(10, 5.0), Vec(10, 5.0), Vec(10, 5.0)});
  for (const Vec& v : run(flat, {2, 2, 2}))
    for (double x : v) EXPECT_TRUE(same_bits(Vec{x}, Vec{0.0}));
  // A flat window with the close 1 above: 100 / 2^-52, finite.
  const Bars spike({Vec(6, 5.0), Vec(6, 5.0), Vec(6, 6.0)});
  const auto os = run(spike, {1, 1, 1});
  EXPECT_TRUE(same_vecs(os, {Vec(4, 4.503599627370496e17), Vec(3, 4.503599627370496e17)}));
  // k_period 1: the bar's own range.
  const Bars one({{0, 0, 12, 9}, {0, 0, 8, 5}, {0, 0, 11, 6}});
  EXPECT_TRUE(same_vecs(run(one, {1, 1, 1}), {{75, 25}, {25}}));
  // A NaN high in the window: the range is NaN and stays NaN (not floored to
  // 2^-52); the values turn finite again only through the sums, which carry
  // the NaN on. Bars before the first raw %K (0 .. k) are never read for
  // the close.
  std::vector<Vec> rising{{1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7}, {kNaN, kNaN, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5}};
  for (const Vec& v : run(Bars(rising), {2, 1, 1}))
    for (double x : v) EXPECT_EQ(x, 75.0);
  rising[0][5] = kNaN;
  EXPECT_TRUE(same_vecs(run(Bars(rising), {2, 1, 1}), {{75, 75, kNaN, kNaN, kNaN}, {75, kNaN, kNaN, kNaN}}));
}

TEST(StochErrors, EveryForm) {
  const Bars b = market(40, 5);
  const Vec ok{14, 3, 3};
  const struct {
    Vec o;
    std::size_t n, low_n;
    IndicatorError whole, asset;
  } rows[] = {
      {{14, 3, 3}, 20, 20, kShort, kShort},   {{14, 3, 3}, 21, 21, kOk, kOk},
      {{0, 3, 3}, 40, 40, kInvalid, kInvalid}, {{14, kNaN, 3}, 40, 40, kInvalid, kInvalid},
      {{14, 3, 0.5}, 0, 0, kInvalid, kShort},  {{1e300, 3, 3}, 40, 40, kShort, kShort},
      {{14, 3, 3}, 40, 39, kUneven, kUneven},  {{14, 3, 3}, 20, 19, kShort, kShort},
      {{0, 30, 3}, 30, 30, kInvalid, kShort},
  };
  for (const auto& r : rows) {
    const Bars c({Vec(b.series[0].begin(), b.series[0].begin() + r.n),
                  Vec(b.series[1].begin(), b.series[1].begin() + r.low_n),
                  Vec(b.series[2].begin(), b.series[2].begin() + r.n)});
    EXPECT_EQ(kind_of(stoch::indicator(c.in(), r.o)), r.whole);
    const std::array<Inputs, 2> assets{b.in(), c.in()};
    EXPECT_EQ(kind_of(stoch::by_asset<2>(assets, r.o, {})), r.asset);
  }
  // The continuation: an empty chunk, then uneven chunks; the state stays.
  auto w = stoch::indicator(b.in(), ok);
  ASSERT_TRUE(w.ok());
  const std::string before = json::write(w->state);
  const Bars none({{}, {1.0}, {1.0}}), ragged({{1.0, 2.0}, {1.0, 2.0}, {1.0}});
  EXPECT_EQ(stoch::batch(w->state, none.in()).error(), kShort);
  EXPECT_EQ(stoch::batch(w->state, ragged.in()).error(), kUneven);
  EXPECT_EQ(json::write(w->state), before);
  // A state put together by hand that does not fit its k_period.
  stoch::IndicatorState bad = w->state;
  bad.k_period = 5;
  EXPECT_EQ(stoch::batch(bad, b.cut(0, 1).in()).error(), IndicatorError::InvalidIndicatorState);
}

TEST(StochErrors, MinDataIsHonest) {
  const struct {
    Vec o;
    std::uint64_t want;
  } rows[] = {{{14, 3, 3}, 21}, {{14.7, 3.6, 3.0}, 22}, {{14.9, 3.2, 3.7}, 22}, {{1, 1, 1}, 4},
              {{kNaN, 3, 3}, 1},  {{0, 30, 3}, 34},       {{1e30, 1, 1}, kCountMax}};
  for (const auto& r : rows) EXPECT_EQ(stoch::min_data(r.o), r.want);
  for (const Vec& o : {Vec{14, 3, 3}, Vec{1, 1, 1}, Vec{14.9, 3.2, 3.7}, Vec{2.5, 2.5, 2.5}}) {
    const std::size_t n = static_cast<std::size_t>(stoch::min_data(o));
    const Bars b = market(n, 11);
    auto r = stoch::indicator(b.in(), o);
    ASSERT_TRUE(r.ok());
    // Whole-number options: exactly one %D; fractional ones may need up to
    // two bars more than their periods (the float sum sets the requirement).
    EXPECT_GE(r->outputs[1].size(), 1u);
    EXPECT_LE(r->outputs[1].size(), o[0] == std::floor(o[0]) ? 1u : 3u);
    EXPECT_EQ(stoch::indicator(b.cut(0, n - 1).in(), o).error(), kShort);
  }
}

TEST(StochJson, FormAndInvariants) {
  const Bars b({{3, 5, 4, 6, 7}, {1, 2, 1, 3, 5}, {2, 4, 2, 5, 6}});
  auto w = stoch::indicator(b.in(), Vec{2.0, 1.0, 1.0});
  ASSERT_TRUE(w.ok());
  // Bar 3: window bars 2..3, LL 1, HH 6: raw 80; bar 4: bars 3..4, LL 3, HH 7: 75.
  EXPECT_TRUE(same_vecs(to_vecs(w->outputs), {{80, 75}, {75}}));
  const std::string inner =
      R"({"prev_k":{"vals":[75.0],"index":0,"capacity":1,"count":1,"prev_idx":0},)"
      R"("prev_d":{"vals":[75.0],"index":0,"capacity":1,"count":1,"prev_idx":0},)"
      R"("min_state":{"min":3.0,"trail":1,"state":null},"max_state":{"max":7.0,"trail":0,"state":null},)"
      R"("k_sum":75.0,"d_sum":75.0,"k_multiplier":1.0,"d_multiplier":1.0})";
  const std::string text = R"({"state":)" + inner + R"(,"high":[6.0,7.0],"low":[3.0,5.0],"k_period":2})";
  EXPECT_EQ(json::write(w->state), text);
  // Integers read as numbers too.
  const std::string ring = R"({"vals":[75],"index":0,"capacity":1,"count":1,"prev_idx":0})";
  const std::string inner_arr = "[" + ring + "," + ring + R"(,[3,1,null],{"max":7,"trail":0,"state":null},75,75,1,1])";
  const testing::TextRow rows[] = {
      {text, ""},
      {"[" + inner_arr + R"(,[6,7],[3,5],2])", ""},
      {R"({"k_period":2,"x":[1],"low":[3,5],"high":[6,7],"state":)" + inner_arr + "}", ""},
      {" [" + inner + R"( , [6,7],[3,5]])",
       "invalid length 3, expected struct IndicatorState with 4 elements at line 1 column 318"},
      {R"({"high":[6,7],"low":[3,5],"k_period":2})", "missing field `state` at line 1 column 39"},
      {R"({"state":)" + inner + R"(,"high":[6,7],"low":[3,5],"k_period":2.0})",
       "invalid type: floating point `2.0`, expected u64 at line 1 column 350"},
      {R"({"state":{"k_sum":1,"k_sum":2}})", "duplicate field `k_sum` at line 1 column 28"},
      // Invariants: the windows hold k_period values, the extremes are theirs,
      // the rings are full.
      {R"({"state":)" + inner + R"(,"high":[6,7],"low":[3,5],"k_period":0})",
       "invalid state: `k_period` is 0, expected at least 1 at line 1 column 349"},
      {R"({"state":)" + inner + R"(,"high":[6,7],"low":[3],"k_period":2})",
       "invalid state: `low` holds 1 values, expected `k_period` 2 at line 1 column 347"},
      {R"({"state":)" + inner + R"(,"high":[6,7],"low":[3,2],"k_period":2})",
       "invalid state: `min_state` is not the minimum of the window and the age of its newest holder at line 1 "
       "column 349"},
  };
  testing::check_text_rows<stoch::IndicatorState>(rows, text);
  // A ring that is not full is refused.
  std::string part = text;
  part.replace(part.find(R"("count":1)"), 9, R"("count":0)");
  auto r = json::read<stoch::IndicatorState>(part);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("`prev_k` is not full"), std::string::npos) << r.error();
}

// ============================================================ cross forms

TEST(StochCrossForm, AllForms) {
  auto bars = [](std::size_t n, std::uint32_t seed, std::size_t) { return market(n, seed).series; };
  for (auto c : std::vector<testing::CrossCase>{
           {"14-3-3", {14, 3, 3}, {{5, 3, 3}, {14, 3, 3}, {1, 1, 1}, {2, 5, 1}, {30, 2, 9}, {3.9, 2.5, 1.5}}},
           {"1-1-1", {1, 1, 1}, {{1, 1, 1}, {8, 2, 2}, {2, 1, 3}}},
           {"37-5-4", {37, 5, 4}, {{37, 5, 4}, {64, 1, 1}, {4, 4, 4}}},
       }) {
    testing::check_cross_forms<StochApi>(c);
    c.make_inputs = bars;
    testing::check_cross_forms<StochApi>(c);
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<StochApi>(c);
  }
}

}  // namespace
}  // namespace ovira
