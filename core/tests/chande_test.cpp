// CMO and VIDYA: worked examples and state texts, the batch layouts, windows
// without gains or without movement, the readers' checks, error kinds of
// every form, min_data and the generic cross-form check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/chande/cmo.hpp"
#include "indicators/chande/vidya.hpp"

namespace ovira {
namespace {

using testing::Bools;
using testing::flags_of;
using testing::One;
using testing::same_bits;
using testing::to_vecs;
using testing::Vec;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kFloor = 2.220446049250313e-16;
constexpr auto OK = testing::kOk;
constexpr auto NED = IndicatorError::NotEnoughData, IO = IndicatorError::InvalidOptions;

OVIRA_CROSS_FORM_API(CmoApi, ::ovira::cmo);
OVIRA_CROSS_FORM_API(VidyaApi, ::ovira::vidya);

const Bools kAll(4, 1);

// A transcription of the CMO definition: the running sums in the order the
// definition gives, without the library's drivers, lanes or settled windows.
Vec ref_cmo(const Vec& x, std::size_t p) {
  const auto gain = [](double d) { return d > 0 ? d : 0.0; };
  const auto loss = [](double d) { return -d > 0 ? -d : 0.0; };
  double up = 0, down = 0;
  for (std::size_t k = 1; k <= p; ++k) {
    up = up + gain(x[k] - x[k - 1]);
    down = down + loss(x[k] - x[k - 1]);
  }
  Vec out;
  for (std::size_t t = p + 1; t < x.size(); ++t) {
    const double n = x[t] - x[t - 1], o = x[t - p] - x[t - p - 1];
    up = up + (gain(n) - gain(o));
    down = down + (loss(n) - loss(o));
    out.push_back(((up - down) * 100.0) / (up + down));
  }
  return out;
}

// ---------------------------------------------------------------- CMO

TEST(ChandeCmo, ExamplesAndStateText) {
  struct Row {
    const char* name;
    Vec x;
    double period;
    Vec want;
    std::string state;  // empty: not checked
  };
  const Row rows[] = {
      {"example", {1, 2, 4, 3, 3}, 2.0, {33.333333333333336, -100},
       R"({"real":[3.0,3.0],"state":{"up_sum":0.0,"down_sum":1.0,"prev":3.0,"drop_real":4.0,"state":null},"period":2})"},
      {"p2.9 is p2", {1, 2, 4, 3, 3}, 2.9, {33.333333333333336, -100}, ""},
      {"p + 2 inputs", {1, 2, 4, 3}, 2.0, {33.333333333333336}, ""},
      {"period 1", {1, 2, 4, 3, 3}, 1.0, {100, -100, kNaN},
       R"({"real":[3.0],"state":{"up_sum":0.0,"down_sum":0.0,"prev":3.0,"drop_real":3.0,"state":null},"period":1})"},
      {"constant", {5, 5, 5, 5, 5}, 2.0, {kNaN, kNaN}, ""},
      // The changes on both sides of a NaN count as 0, entering and leaving.
      {"NaN input", {1, 2, kNaN, 4, 6, 5, 7}, 2.0, {kNaN, 100, 33.333333333333336, 33.333333333333336},
       R"({"real":[5.0,7.0],"state":{"up_sum":2.0,"down_sum":1.0,"prev":7.0,"drop_real":6.0,"state":null},"period":2})"},
      // An infinite input: infinite sums, then NaN once it leaves.
      {"infinity", {1, 2, 3, kInf, 4, 5, 6}, 2.0, {kNaN, kNaN, kNaN, kNaN}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const testing::Got got = testing::whole<CmoApi>(r.x, {r.period}, {});
    ASSERT_TRUE(got.ok) << static_cast<int>(got.error);
    EXPECT_TRUE(testing::same_vecs(got.outputs, {r.want}));
    if (!r.state.empty()) {
      EXPECT_EQ(got.state, r.state);
    }
  }
}

TEST(ChandeCmo, LongerSeriesMatchTheDefinition) {
  const Vec x = testing::random_walk(300, 9);
  const One in(x);
  for (std::size_t p : {1u, 2u, 3u, 14u, 50u, 298u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    auto got = cmo::indicator(in.in(), Vec{static_cast<double>(p)});
    ASSERT_TRUE(got.ok());
    EXPECT_TRUE(same_bits(got->outputs[0].view(), ref_cmo(x, p)));
  }
}

// A window without a gain has an up_sum of exactly 0 (likewise without a
// loss), whatever residue the running sum kept: a window that only fell is
// exactly -100, one that did not move is NaN, in every form.
TEST(ChandeCmo, WindowsWithoutGainsOrMovementAreExact) {
  constexpr std::size_t p = 3;
  // Gains of mixed sizes leave residue in the plain running sum of gains.
  const Vec x = {1.0, 1.1, 4.3, 4.31, 9.7, 9.6, 9.3, 9.1, 9.1, 9.1, 9.1, 9.2, 9.0};
  const Vec ref = ref_cmo(x, p);
  // The plain running sums miss: -100 and NaN come out as other numbers.
  ASSERT_FALSE(same_bits(Vec{ref[3]}, Vec{-100.0}));
  ASSERT_FALSE(std::isnan(ref[6]));
  const One in(x);
  auto whole = cmo::indicator(in.in(), Vec{p});
  ASSERT_TRUE(whole.ok());
  const Vec out = to_vecs(whole->outputs)[0];  // value j belongs to bar p + 1 + j
  // Bars 7 .. 9: only falls; bar 10: no change at all.
  EXPECT_TRUE(same_bits(Vec(out.begin() + 3, out.begin() + 7), Vec{-100, -100, -100, kNaN}));
  // After the flat window, a fresh run that starts with it.
  const One tail(Vec(x.begin() + 7, x.end()));
  auto fresh = cmo::indicator(tail.in(), Vec{p});
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(same_bits(Vec(out.begin() + 7, out.end()), fresh->outputs[0].view()));
  EXPECT_EQ(json::write(whole->state), json::write(fresh->state));

  // The state at the window without movement holds exact zeros.
  const One head(Vec(x.begin(), x.begin() + 11));
  auto mid = cmo::indicator(head.in(), Vec{p});
  ASSERT_TRUE(mid.ok());
  EXPECT_TRUE(same_bits(Vec{mid->state.state.up_sum, mid->state.state.down_sum}, Vec{0.0, 0.0}));
  // Continued bar by bar, the same values; and so do both batch forms.
  Vec cont;
  for (std::size_t b = 11; b < x.size(); ++b) {
    const Series s(x.data() + b, 1);
    auto r = cmo::batch(mid->state, {&s, 1});
    ASSERT_TRUE(r.ok());
    cont.push_back(r.value()[0][0]);
  }
  EXPECT_TRUE(same_bits(cont, Vec(out.end() - 2, out.end())));
  const Inputs assets[2] = {tail.in(), in.in()};
  auto ba = cmo::by_asset<2>(assets, Vec{p}, {});
  ASSERT_TRUE(ba.ok());
  EXPECT_TRUE(same_bits(ba->outputs[1][0].view(), out));
  const Vec p3{3}, p2{2};
  const Options sets[2] = {p2, p3};
  auto bo = cmo::by_option<2>(in.in(), sets, {});
  ASSERT_TRUE(bo.ok());
  EXPECT_TRUE(same_bits(bo->outputs[1][0].view(), out));

  // A NaN sum stays NaN: after an infinity has left, a flat window is no
  // number either.
  Vec y = x;
  y[2] = kInf;
  const One iy(y);
  auto inf = cmo::indicator(iy.in(), Vec{p});
  ASSERT_TRUE(inf.ok());
  for (double v : inf->outputs[0]) EXPECT_TRUE(std::isnan(v));
}

// The whole run takes two bars per step where a continuation bar by bar takes
// one: both give the same bits and states, whichever of the two bars settles
// a window (a run of falls, of no change), meets a NaN or an infinity, and
// whether the step count is odd or even.
TEST(ChandeCmo, TwoBarStepsMatchOneBarSteps) {
  // Gains of mixed sizes, then only falls (bars 7 .. 9 of the pattern at
  // period 3: exactly -100), then no change (bar 10: NaN).
  const Vec settles = {1.0, 1.1, 4.3, 4.31, 9.7, 9.6, 9.3, 9.1, 9.1, 9.1, 9.1, 9.2, 9.0};
  struct Row {
    const char* name;
    std::size_t p, at;  // the planted values start at bar `at`
    Vec plant;
  };
  const Row rows[] = {
      {"settled at even bars", 3, 40, settles}, {"settled at odd bars", 3, 41, settles},
      {"period 1, flat", 1, 30, Vec(4, 7.5)},   {"period 5, flat", 5, 51, Vec(9, 7.5)},
      {"NaN at an even bar", 4, 60, {kNaN}},    {"NaN at an odd bar", 4, 61, {kNaN}},
      {"infinity at an even bar", 3, 70, {kInf}}, {"infinity at an odd bar", 3, 71, {kInf}},
  };
  for (const Row& r : rows) {
    for (std::size_t n : {120u, 121u}) {
      SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(n) + " bars");
      Vec x = testing::random_walk(n, 7);
      std::copy(r.plant.begin(), r.plant.end(), x.begin() + static_cast<std::ptrdiff_t>(r.at));
      const double p = static_cast<double>(r.p);
      const One in(x);
      auto whole = cmo::indicator(in.in(), Vec{p});
      ASSERT_TRUE(whole.ok());
      const One head(Vec(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(r.p) + 2));
      auto step = cmo::indicator(head.in(), Vec{p});
      ASSERT_TRUE(step.ok());
      Vec got = to_vecs(step->outputs)[0];
      for (std::size_t b = r.p + 2; b < n; ++b) {
        const Series one(x.data() + b, 1);
        auto v = cmo::batch(step->state, {&one, 1});
        ASSERT_TRUE(v.ok());
        got.push_back(v.value()[0][0]);
      }
      EXPECT_TRUE(same_bits(whole->outputs[0].view(), got));
      EXPECT_EQ(json::write(whole->state), json::write(step->state));
      if (r.plant == settles) {
        // Value j belongs to bar p + 1 + j; the plain running sums miss at
        // the first of these bars.
        const std::size_t j = r.at + 7 - r.p - 1;
        const Vec want = {-100, -100, -100, kNaN};
        EXPECT_TRUE(same_bits(Vec(got.begin() + static_cast<std::ptrdiff_t>(j), got.begin() + static_cast<std::ptrdiff_t>(j) + 4), want));
        EXPECT_FALSE(same_bits(Vec{ref_cmo(x, r.p)[j]}, Vec{-100.0}));
      }
    }
  }
}

TEST(ChandeCmo, BatchLayouts) {
  // By asset: two assets of unequal length.
  {
    const One a({1, 2, 4, 3, 3}), b({1, 2, 4, 3});
    const Inputs assets[2] = {a.in(), b.in()};
    auto r = cmo::by_asset<2>(assets, Vec{2}, {});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(r->outputs[0][0].view(), Vec{33.333333333333336, -100}));
    EXPECT_TRUE(same_bits(r->outputs[1][0].view(), Vec{33.333333333333336}));
    EXPECT_EQ(json::write(r->states[1]),
              R"({"real":[4.0,3.0],"state":{"up_sum":2.0,"down_sum":1.0,"prev":3.0,"drop_real":2.0,"state":null},"period":2})");
  }
  // By option, periods in decreasing order: results in option order.
  {
    const One a({1, 2, 4, 3, 3});
    const Vec p2{2}, p1{1};
    const Options sets[2] = {p2, p1};
    auto r = cmo::by_option<2>(a.in(), sets, {});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(r->outputs[0][0].view(), Vec{33.333333333333336, -100}));
    EXPECT_TRUE(same_bits(r->outputs[1][0].view(), Vec{100, -100, kNaN}));
    EXPECT_EQ(r->states[1].period, 1u);
    EXPECT_EQ(r->states[1].real, Vec{3});
  }
  // Four assets of 100, 50, 50 and 20 bars, period 14.
  {
    std::vector<One> a;
    for (std::size_t n : {100u, 50u, 50u, 20u}) a.emplace_back(testing::random_walk(n, static_cast<std::uint32_t>(n)));
    const Inputs assets[4] = {a[0].in(), a[1].in(), a[2].in(), a[3].in()};
    auto r = cmo::by_asset<4>(assets, Vec{14}, {});
    ASSERT_TRUE(r.ok());
    const std::size_t want[4] = {85, 35, 35, 5};
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(r->outputs[k][0].size(), want[k]);
      EXPECT_EQ(r->states[k].real.size(), 14u);
    }
  }
}

// ---------------------------------------------------------------- VIDYA

TEST(ChandeVidya, ExamplesAndStateText) {
  struct Row {
    const char* name;
    Vec x;
    Vec options;
    std::vector<Vec> want;  // vidya, short_sma, long_sma, short_stddev, long_stddev
    std::string state;
  };
  const Row rows[] = {
      {"1..4",
       {1, 2, 3, 4},
       {2, 3, 0.5},
       {{2.3061862178478973, 2.824808653543692}, {2.5, 3.5}, {3.0}, {0.5, 0.5}, {0.8164965809277257}},
       R"({"state":{"short_state":{"sma_state":{"sum":7.0,"multiplier":0.5,"state":null},"sum_sq":25.0},)"
       R"("long_state":{"sma_state":{"sum":9.0,"multiplier":0.3333333333333333,"state":null},"sum_sq":29.0},)"
       R"("alpha":0.5,"prev_vidya":2.824808653543692},"real":[2.0,3.0,4.0],"periods":[2,3]})"},
      // The warm-up rounds without fusing, the steady step with it.
      {"7 7 1 8",
       {7, 7, 1, 8},
       {2, 3, 0.5},
       {{3.818019484660536, 6.185530906032481}, {4.0, 4.5}, {5.333333333333333}, {3.0, 3.5}, {3.0912061651652345}},
       ""},
      // Flat windows: 0 in the warm-up, the floor after it.
      {"constant",
       Vec(6, 5.0),
       {2, 3, 0.5},
       {{5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5}, {0, kFloor, kFloor, kFloor}, {kFloor, kFloor, kFloor}},
       ""},
      // Exactly l inputs: one value, the short outputs from the warm-up.
      {"n = l", {1, 2, 3}, {2, 3, 0.5}, {{2.3061862178478973}, {2.5}, {}, {0.5}, {}}, ""},
      // 2.5 and 2.9 pass as given and both become 2.
      {"equal periods", {1, 2, 4, 8}, {2.5, 2.9, 0.5}, {{1.5, 2.75, 5.375}, {3, 6}, {3, 6}, {1, 2}, {1, 2}}, ""},
      // A NaN in a window keeps its sums NaN: no floor or guard turns the
      // factor into a number again.
      {"NaN input", {1, kNaN, 3, 4, 5, 6}, {2, 4, 0.5}, {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN},
                                                          {kNaN, kNaN, kNaN, kNaN}, {kNaN, kNaN}}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const testing::Got got = testing::whole<VidyaApi>(r.x, r.options, kAll);
    ASSERT_TRUE(got.ok) << static_cast<int>(got.error);
    EXPECT_TRUE(testing::same_vecs(got.outputs, r.want));
    if (!r.state.empty()) {
      EXPECT_EQ(got.state, r.state);
    }
    // Without flags, only `vidya`, with the same values.
    EXPECT_TRUE(testing::same_vecs(testing::whole<VidyaApi>(r.x, r.options, {}).outputs, {r.want[0], {}, {}, {}, {}}));
  }
}

// Flags: absent, short or false leave outputs off; a fifth is ignored.
TEST(ChandeVidya, Flags) {
  const One in(testing::random_walk(8, 1));
  const std::vector<Bools> cases = {{}, {1}, {0, 1}, {0, 0, 0, 1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0}};
  for (const Bools& f : cases) {
    auto r = vidya::indicator(in.in(), Vec{2, 3, 0.5}, flags_of(f));
    ASSERT_TRUE(r.ok());
    for (std::size_t m = 0; m < 4; ++m) EXPECT_EQ(r->outputs[m + 1].empty(), !(m < f.size() && f[m])) << m;
  }
}

// A flat stretch after movement: exact means, the floor as both deviations,
// so the factor is exactly alpha and VIDYA closes in on the level without
// overshooting; the sums of a window of zeros are exactly zero.
TEST(ChandeVidya, FlatWindowsAreExact) {
  Vec x = testing::mixed_magnitudes(40, 3);
  for (std::size_t i = 0; i < 30; ++i) x.push_back(0.0);
  const One in(x);
  const Vec opts{3, 8, 0.5};
  auto r = vidya::indicator(in.in(), opts, flags_of(kAll));
  ASSERT_TRUE(r.ok());
  const std::vector<Vec> o = to_vecs(r->outputs);
  // Bars 42 .. 69 have a flat short window, bars 47 .. 69 a flat long one.
  for (std::size_t b = 42; b < 70; ++b) {
    EXPECT_TRUE(same_bits(Vec{o[1][b - 3], o[3][b - 3]}, Vec{0.0, kFloor})) << "bar " << b;
    if (b >= 47) {
      EXPECT_TRUE(same_bits(Vec{o[2][b - 8], o[4][b - 8]}, Vec{0.0, kFloor})) << "bar " << b;
      // k = 1: the average halves its distance to 0 at every bar.
      EXPECT_EQ(o[0][b - 7], std::fma(0.0 - o[0][b - 8], 0.5, o[0][b - 8])) << "bar " << b;
    }
  }
  EXPECT_EQ(r->state.state.short_state.sma_state.sum, 0.0);
  EXPECT_EQ(r->state.state.short_state.sum_sq, 0.0);
  EXPECT_EQ(r->state.state.long_state.sma_state.sum, 0.0);
  EXPECT_EQ(r->state.state.long_state.sum_sq, 0.0);

  // A window of one value is flat: short_period 1 reports its input as the
  // mean and the floor as the deviation.
  const One w(testing::mixed_magnitudes(30, 4));
  auto one = vidya::indicator(w.in(), Vec{1, 5, 0.3}, flags_of(kAll));
  ASSERT_TRUE(one.ok());
  const std::vector<Vec> p = to_vecs(one->outputs);
  EXPECT_TRUE(same_bits(p[1], Vec(w.x.begin() + 1, w.x.end())));
  EXPECT_TRUE(same_bits(p[3], [&] {
    Vec v(p[3].size(), kFloor);
    v.front() = v[1] = v[2] = v[3] = 0.0;  // the warm-up's bars 1 .. 4: unfloored
    return v;
  }()));
}

TEST(ChandeVidya, BatchLayouts) {
  // By asset: an asset of exactly l bars beside a longer one.
  {
    const One a({1, 2, 3, 4}), b({1, 2, 3});
    const Inputs assets[2] = {a.in(), b.in()};
    auto r = vidya::by_asset<2>(assets, Vec{2, 3, 0.5}, flags_of(kAll));
    ASSERT_TRUE(r.ok());
    const std::vector<Vec> o0 = to_vecs(r->outputs[0]), o1 = to_vecs(r->outputs[1]);
    EXPECT_TRUE(same_bits(o0[0], Vec{2.3061862178478973, 2.824808653543692}));
    EXPECT_TRUE(same_bits(o0[2], Vec{3.0}));
    EXPECT_TRUE(same_bits(o1[0], Vec{2.3061862178478973}));
    EXPECT_TRUE(same_bits(o1[1], Vec{2.5}));
    EXPECT_TRUE(same_bits(o1[3], Vec{0.5}));
    EXPECT_TRUE(o1[2].empty() && o1[4].empty());
    EXPECT_EQ(r->states[1].real, (Vec{1, 2, 3}));
    EXPECT_EQ(r->states[1].periods[0], 2u);
    EXPECT_EQ(r->states[1].periods[1], 3u);
  }
  // By option: sets given in any order of long periods come back in order;
  // each equals its own whole run.
  {
    const One a(testing::random_walk(20, 5));
    const Vec s0{2, 5, 0.5}, s1{3, 10, 0.3}, s2{2.5, 2.9, 0.6}, s3{1, 20, 0.1};
    const Options sets[4] = {s1, s0, s3, s2};
    auto r = vidya::by_option<4>(a.in(), sets, flags_of(kAll));
    ASSERT_TRUE(r.ok());
    for (std::size_t k = 0; k < 4; ++k) {
      auto w = vidya::indicator(a.in(), sets[k], flags_of(kAll));
      ASSERT_TRUE(w.ok());
      EXPECT_TRUE(testing::same_outputs(r->outputs[k], w->outputs)) << k;
      EXPECT_EQ(json::write(r->states[k]), json::write(w->state)) << k;
    }
    EXPECT_EQ(r->outputs[2][0].size(), 1u);  // l = 20 = n
  }
}

// ---------------------------------------------------------------- state texts

TEST(ChandeJson, ReadersCheckTheContinuationsInvariants) {
  const One a({1, 2, 4, 3, 3}), b({1, 2, 3, 4});
  const std::string cmo2 = json::write(cmo::indicator(a.in(), Vec{2})->state);
  const std::string vid = json::write(vidya::indicator(b.in(), Vec{2, 3, 0.5})->state);
  const auto swap = [](std::string t, const std::string& from, const std::string& to) {
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  const testing::TextRow cmo_rows[] = {
      {cmo2, ""},
      {R"([[3,3],[0,1,3,4,null],2])", ""},
      {R"({"period":2,"x":[1],"state":{"state":null,"drop_real":4,"prev":3,"down_sum":1,"up_sum":0},"real":[3,3]})", ""},
      {swap(cmo2, "[3.0,3.0]", "[3.0]"), "invalid state: `real` holds 1 values, expected `period` 2 at line 1 column 103"},
      {R"([[],[0,0,3,3,null],0])", "invalid state: `period` is 0, expected at least 1 at line 1 column 21"},
      {swap(cmo2, R"("prev":3.0,)", ""), "missing field `prev` at line 1 column 84"},
      {swap(cmo2, R"("prev":3.0,)", R"("prev":3.0,"prev":3.0,)"), "duplicate field `prev` at line 1 column 73"},
      {R"([[3,3],[0,1,3,4],2])", "invalid length 4, expected struct State with 5 elements at line 1 column 16"},
      {R"([[3,3],[0,1,3,4,null]])", "invalid length 2, expected struct IndicatorState with 3 elements at line 1 column 22"},
  };
  testing::check_text_rows<cmo::IndicatorState>(cmo_rows, cmo2);
  const std::string inner = R"([[[7,0.5,null],25],[[9,0.3333333333333333,null],29],0.5,2.824808653543692])";
  const testing::TextRow vidya_rows[] = {
      {vid, ""},
      {"[" + inner + ",[2,3,4],[2,3]]", ""},
      {swap(vid, "[2.0,3.0,4.0]", "[3.0,4.0]"), "invalid state: `real` holds 2 values, expected the long period 3 at line 1 column 269"},
      {swap(swap(vid, "[2.0,3.0,4.0]", "[4.0]"), "[2,3]", "[1,1]"), "invalid state: the long period in `periods` is 1, expected at least 2 at line 1 column 265"},
      {swap(vid, "[2,3]", "[4,3]"), "invalid state: the short period in `periods` is 4, expected 1 to the long period 3 at line 1 column 273"},
      {swap(vid, "[2,3]", "[0,3]"), "invalid state: the short period in `periods` is 0, expected 1 to the long period 3 at line 1 column 273"},
      {swap(vid, "[2,3]", "[2,3,3]"), "trailing characters at line 1 column 273"},
      {R"([[[[7,0.5,null],25],[[9,0.3333333333333333,null],29],0.5],[2,3,4],[2,3]])", "invalid length 3, expected struct State with 4 elements at line 1 column 57"},
  };
  testing::check_text_rows<vidya::IndicatorState>(vidya_rows, vid);
}

// ---------------------------------------------------------------- errors

TEST(ChandeErrors, KindsOfEveryForm) {
  using testing::call_form;
  const testing::ErrorRow rows[] = {
      // CMO: p + 2 bars; the whole input tests the period first, the batch
      // forms the lengths.
      {"cmo p14 len 16", call_form<CmoApi>, 16, {{14}}, OK, OK, OK},
      {"cmo p14 len 15", call_form<CmoApi>, 15, {{14}}, NED, NED, NED},
      {"cmo p1 len 3", call_form<CmoApi>, 3, {{1}}, OK, OK, OK},
      {"cmo 0.5", call_form<CmoApi>, 10, {{0.5}}, IO, IO, IO},
      {"cmo 0.5 len 1", call_form<CmoApi>, 1, {{0.5}}, IO, NED, NED},
      {"cmo -3", call_form<CmoApi>, 10, {{-3}}, IO, IO, IO},
      {"cmo NaN", call_form<CmoApi>, 10, {{kNaN}}, IO, IO, IO},
      {"cmo 1e30", call_form<CmoApi>, 10, {{1e30}}, NED, NED, NED},
      {"cmo sets 0,10 len 5", call_form<CmoApi>, 5, {{10}, {0}}, NED, NED, NED},
      {"cmo sets 2,0 len 10", call_form<CmoApi>, 10, {{2}, {0}}, OK, OK, IO},
      // VIDYA: l bars; 0 < alpha < 1, 1 <= short < long, long >= 2.
      {"vidya 3,10 len 10", call_form<VidyaApi>, 10, {{3, 10, 0.5}}, OK, OK, OK},
      {"vidya 3,10 len 9", call_form<VidyaApi>, 9, {{3, 10, 0.5}}, NED, NED, NED},
      {"vidya alpha 1", call_form<VidyaApi>, 20, {{3, 10, 1.0}}, IO, IO, IO},
      {"vidya alpha 0", call_form<VidyaApi>, 20, {{3, 10, 0.0}}, IO, IO, IO},
      {"vidya alpha NaN", call_form<VidyaApi>, 20, {{3, 10, kNaN}}, IO, IO, IO},
      {"vidya short 0.5", call_form<VidyaApi>, 20, {{0.5, 10, 0.5}}, IO, IO, IO},
      {"vidya short NaN", call_form<VidyaApi>, 20, {{kNaN, 10, 0.5}}, IO, IO, IO},
      {"vidya long NaN", call_form<VidyaApi>, 20, {{3, kNaN, 0.5}}, IO, IO, IO},
      {"vidya short = long", call_form<VidyaApi>, 20, {{10, 10, 0.5}}, IO, IO, IO},
      {"vidya short > long", call_form<VidyaApi>, 20, {{5, 3, 0.5}}, IO, IO, IO},
      {"vidya 5,3 len 2", call_form<VidyaApi>, 2, {{5, 3, 0.5}}, IO, NED, NED},
      // A long period in [1, 2) would seed the first value with the input
      // before the series.
      {"vidya 1,1.5", call_form<VidyaApi>, 20, {{1, 1.5, 0.5}}, IO, IO, IO},
      {"vidya 1,1.99 len 1", call_form<VidyaApi>, 1, {{1, 1.99, 0.5}}, IO, IO, IO},
      {"vidya 1,2 len 2", call_form<VidyaApi>, 2, {{1, 2, 0.5}}, OK, OK, OK},
      {"vidya 2.2,2.7", call_form<VidyaApi>, 2, {{2.2, 2.7, 0.5}}, OK, OK, OK},
      {"vidya long 1e30", call_form<VidyaApi>, 20, {{3, 1e30, 0.5}}, NED, NED, NED},
      {"vidya sets, last alpha 1", call_form<VidyaApi>, 20, {{2, 5, 0.5}, {2, 5, 1.0}}, OK, OK, IO},
      {"vidya sets, short series", call_form<VidyaApi>, 8, {{2, 5, 0.5}, {2, 10, 1.0}}, OK, OK, NED},
  };
  testing::check_error_rows(rows);
}

TEST(ChandeErrors, ContinuationAndMinData) {
  const One x(testing::random_walk(30, 2));
  auto c = cmo::indicator(x.in(), Vec{4.0});
  auto v = vidya::indicator(x.in(), Vec{2, 5, 0.5});
  ASSERT_TRUE(c.ok() && v.ok());
  const std::string cb = json::write(c->state), vb = json::write(v->state);
  const Series none;
  EXPECT_EQ(cmo::batch(c->state, {&none, 1}).error(), NED);
  EXPECT_EQ(vidya::batch(v->state, {&none, 1}, flags_of(kAll)).error(), NED);
  EXPECT_EQ(json::write(c->state), cb);
  EXPECT_EQ(json::write(v->state), vb);

  struct Row {
    Vec options;
    std::uint64_t want;
  };
  const Row cmo_rows[] = {{{14}, 16}, {{14.9}, 16}, {{0}, 2}, {{-3}, 2}, {{kNaN}, 2}, {{1e30}, kCountMax}};
  for (const Row& r : cmo_rows) EXPECT_EQ(cmo::min_data(r.options), r.want) << r.options[0];
  const Row vidya_rows[] = {{{3, 10, 0.5}, 10}, {{3, 10.9, 0.5}, 10}, {{5, 3, 0.5}, 3},
                            {{3, 10, 0.5, 7}, 10}, {{3, kNaN, 0.5}, 0}, {{3, 1e30, 0.5}, kCountMax}};
  for (const Row& r : vidya_rows) EXPECT_EQ(vidya::min_data(r.options), r.want) << r.options[1];
}

// ---------------------------------------------------------------- cross-form

// Random walks with flat stretches (some as long as the windows, some
// shorter), stretches that only rise or only fall, and repeated values.
std::vector<Vec> stretches(std::size_t n, std::uint32_t seed, std::size_t) {
  Vec x = testing::random_walk(n, seed);
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t phase = (i / 11 + seed) % 6;
    if (phase == 0) x[i] = x[i - 1];                   // flat
    if (phase == 2) x[i] = x[i - 1] - 0.1;             // falling
    if (phase == 4 && i % 3 == 0) x[i] = x[i - 1];     // repeats
  }
  return {x};
}

TEST(ChandeCrossForm, Cmo) {
  using testing::CrossCase;
  std::vector<CrossCase> cases = {
      {"period 14", {14.0}, {{5}, {14}, {1}, {30}, {2.9}, {14}, {7}, {9}}},
      {"period 1", {1.0}, {{1}, {2}, {3}}},
      {"stretches", {9.0}, {{9}, {3}, {8}, {12}, {1}}},
      {"non-finite", {6.0}, {{6}, {2}, {20}}},
  };
  cases[2].make_inputs = stretches;
  cases[3].make_inputs = testing::non_finite_inputs;
  for (const CrossCase& c : cases) testing::check_cross_forms<CmoApi>(c);
}

TEST(ChandeCrossForm, Vidya) {
  using testing::CrossCase;
  std::vector<CrossCase> cases = {
      {"5,20,0.2", {5, 20, 0.2}, {{2, 5, 0.5}, {3, 10, 0.2}, {1, 4, 0.3}, {5, 20, 0.1}, {2.5, 2.9, 0.6}, {9, 13, 0.2}}},
      {"1,2,0.9", {1, 2, 0.9}, {{1, 2, 0.9}, {2, 3, 0.5}, {1, 30, 0.5}}},
      {"stretches", {3, 8, 0.4}, {{3, 8, 0.4}, {1, 5, 0.3}, {4, 12, 0.2}, {2, 3, 0.7}}},
      {"non-finite", {4, 9, 0.3}, {{4, 9, 0.3}, {2, 6, 0.5}}},
  };
  cases[2].make_inputs = stretches;
  cases[3].make_inputs = testing::non_finite_inputs;
  for (const CrossCase& c : cases) testing::check_cross_forms<VidyaApi>(c);
}

}  // namespace
}  // namespace ovira
