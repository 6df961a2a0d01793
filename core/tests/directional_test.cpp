// The directional movement family: DM, DI, DX.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/lanes.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/directional/di.hpp"
#include "indicators/directional/dm.hpp"
#include "indicators/directional/dx.hpp"
#include "indicators/true_range/tr.hpp"

namespace ovira {
namespace {

using testing::Bools;
using testing::flags_of;
using testing::same_bits;
using testing::to_vecs;
using Vec = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto NED = IndicatorError::NotEnoughData;
constexpr auto IIN = IndicatorError::InvalidInputs;
constexpr auto IOP = IndicatorError::InvalidOptions;

// Adapters that tie each indicator's namespace to the cross-form checks; the AllForms test at the
// end runs all three over the same cases.
OVIRA_CROSS_FORM_API(DmApi, ::ovira::dm);
OVIRA_CROSS_FORM_API(DiApi, ::ovira::di);
OVIRA_CROSS_FORM_API(DxApi, ::ovira::dx);

// Three parallel price vectors. views(inputs) keeps the first `inputs` of high, low and close: 2
// for DM, which reads no close, and 3 for DI and DX.
struct Bars {
  Vec high, low, close;
  std::vector<Series> views(std::size_t inputs = 3) const {
    std::vector<Series> v{Series(high), Series(low), Series(close)};
    // Shrinking the vector drops the close view for a 2-input call; growing past 3 is never asked
    // for here.
    v.resize(inputs);
    return v;
  }
  // The leading n bars of each vector, each cut on its own, so a shorter or empty close stays as
  // it is.
  Bars first(std::size_t n) const {
    // The min keeps an empty close, as in DmByHand, from being read past its end.
    auto cut = [n](const Vec& v) { return Vec(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size()))); };
    return {cut(high), cut(low), cut(close)};
  }
};

// Bars around a random walk: mostly ordinary, with runs of flat bars (no move
// and no range), outside bars with equal moves, high below low now and then,
// and NaN prices when `nans` is set.
Bars market(std::size_t n, std::uint32_t seed, bool nans) {
  // Two walks with seeds 7 apart: one sets the middle of the bar and the other its half-width.
  const Vec mid = testing::random_walk(n, seed);
  const Vec noise = testing::random_walk(n, seed + 7);
  Bars b;
  for (std::size_t i = 0; i < n; ++i) {
    // The half-width is at least 0.25, so ordinary bars have a range; the close sits a quarter of
    // it above the middle.
    const double span = 0.25 + std::fabs(noise[i] - 100.0) * 0.1;
    double h = mid[i] + span, l = mid[i] - span, c = mid[i] + span * 0.25;
    // k runs through 0..36 shifted by the seed, so each special bar below recurs every 37 bars at
    // a place that depends on the seed.
    const std::size_t k = (i + seed) % 37;
    // Three bars in a row with high = low = close = the previous close: zero range. The i > 0
    // guard is needed because back() reads the previous bar.
    if (k >= 3 && k < 6 && i > 0) h = l = c = b.close.back();               // flat bars
    // An outside bar 1.5 beyond the previous high and low, so both moves are 1.5 and neither wins.
    // This holds when the previous bar was not swapped.
    if (k == 9 && i > 0) h = b.high.back() + 1.5, l = b.low.back() - 1.5;    // equal moves
    // This runs after the two cases above and can invert them too; swapping a flat bar changes
    // nothing.
    if ((i + seed) % 11 == 4) std::swap(h, l);                               // high below low
    // Each price gets its own NaN spacing (53, 61, 47), so a NaN high, low or close usually falls
    // on a bar of its own.
    if (nans && (i + seed) % 53 == 20) h = kNaN;
    if (nans && (i + seed) % 61 == 30) l = kNaN;
    if (nans && (i + seed) % 47 == 11) c = kNaN;
    b.high.push_back(h);
    b.low.push_back(l);
    b.close.push_back(c);
  }
  return b;
}

// The raw vectors cut to `inputs`, in the (n, seed, inputs) shape that make_inputs in the
// cross-form test asks for.
std::vector<Vec> market_inputs(std::size_t n, std::uint32_t seed, std::size_t inputs, bool nans) {
  const Bars b = market(n, seed, nans);
  std::vector<Vec> d{b.high, b.low, b.close};
  d.resize(inputs);
  return d;
}

// ---------------------------------------------------------------- the rules, written out plainly

// The moves of one bar with branches, as the rule reads.
std::array<double, 2> plain_moves(double h, double l, double ph, double pl) {
  // Example: h 13, l 9, previous 10 and 10 give up 3 and down 1. The first line sees up > down and
  // zeroes down, so the result is (3, 0). Equal moves pass all three lines untouched.
  double up = h - ph, down = pl - l;
  // A NaN move fails every comparison and stays NaN, while the other move is still judged on its
  // own sign. A NaN high with low 8 gives (NaN, 2).
  if (up < 0) up = 0; else if (up > down) down = 0;
  if (down < 0) down = 0; else if (down > up) up = 0;
  if (up > down) down = 0; else if (down > up) up = 0;
  return {up, down};
}

// Written with > so that a NaN operand loses where it stands. A NaN previous close makes a and c
// NaN, which leaves h - l. A NaN high or low makes b NaN, and b then wins both tests.
double plain_tr(double h, double l, double pc) {
  const double a = std::fabs(h - pc), b = h - l, c = std::fabs(l - pc);
  const double t = a > b ? a : b;
  return c > t ? c : t;
}

// DM, DI and DX over whole bars: every output of the three indicators.
struct Plain {
  // tr has one entry per bar from bar 1. Every other series starts at bar p.
  Vec plus_dm, minus_dm, plus_di, minus_di, dx, atr, tr;
};

// m is the Wilder weight (p - 1) / p and im = 1 / p. The true-range sum starts with bar 0's range,
// while the move sums start at 0.
Plain plain(const Bars& b, std::size_t p) {
  const std::size_t n = b.high.size();
  const double m = static_cast<double>(p - 1) / static_cast<double>(p), im = 1.0 - m;
  double up = 0, down = 0, trs = b.high[0] - b.low[0];
  Plain r;
  // Bars 1..p-1 are summed without decay (the warm-up). From bar p, each bar decays the sums by m
  // and adds its own value, so n bars give n - p outputs. For example, p 14 over 20 bars gives 6
  // outputs beside 19 true ranges.
  for (std::size_t i = 1; i < n; ++i) {
    const auto mv = plain_moves(b.high[i], b.low[i], b.high[i - 1], b.low[i - 1]);
    const double t = plain_tr(b.high[i], b.low[i], b.close[i - 1]);
    r.tr.push_back(t);
    if (i < p) {
      up = up + mv[0];
      down = down + mv[1];
      trs = trs + t;
      continue;
    }
    up = std::fma(up, m, mv[0]);
    down = std::fma(down, m, mv[1]);
    trs = std::fma(trs, m, t);
    r.plus_dm.push_back(up);
    r.minus_dm.push_back(down);
    // 100 / trs is computed once and shared by both lines, as di::percent takes it. A zero sum
    // makes it +inf.
    const double k = 100.0 / trs;
    // inf * 0 would be NaN, so no move over no range is written as 0. A positive move over a zero
    // range stays +inf.
    r.plus_di.push_back(trs == 0 && up == 0 ? 0.0 : k * up);
    r.minus_di.push_back(trs == 0 && down == 0 ? 0.0 : k * down);
    // 0 / 0, with neither move yet, becomes 0. NaN is kept only where the move sum is not 0, as
    // with a NaN sum or inf / inf. Equal moves give exactly 0.
    const double x = (std::fabs(up - down) * 100.0) / (down + up);
    r.dx.push_back(x > 0 || (std::isnan(x) && down + up != 0) ? x : 0.0);
    // The average true range is the sum over p, e.g. sum 30 with p 5 gives 6.
    r.atr.push_back(im * trs);
  }
  return r;
}

TEST(DirectionalExamples, MovesOfOneBar) {
  struct Case {
    const char* name;
    double h, l, ph, pl, up, down;
  };
  const Case cases[] = {
      {"high up 3, low down 1", 13, 9, 10, 10, 3, 0},
      {"high down 1, low down 3", 9, 7, 10, 10, 0, 3},
      {"equal moves both count", 12, 8, 10, 10, 2, 2},
      {"inside bar", 9, 11, 10, 10, 0, 0},
      {"unchanged", 10, 10, 10, 10, 0, 0},
      {"outside bar, up larger", 12.5, 9, 10, 10, 2.5, 0},
      {"NaN high: the minus move counts", kNaN, 8, 10, 10, kNaN, 2},
      {"NaN high, low up: minus 0", kNaN, 11, 10, 10, kNaN, 0},
      {"NaN previous low", 12, 8, 10, kNaN, 2, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double up, down;
    // Each case is checked three ways: the table, the branch form above, and a 4-lane splat that
    // must give the same bits in every lane.
    dm::directional_moves(c.h, c.l, c.ph, c.pl, up, down);
    EXPECT_TRUE(same_bits(Vec{up, down}, Vec{c.up, c.down})) << up << " " << down;
    const auto mv = plain_moves(c.h, c.l, c.ph, c.pl);
    EXPECT_TRUE(same_bits(Vec{up, down}, Vec{mv[0], mv[1]}));
    // Every lane makes the same choice, NaN included.
    Lanes<4> u4, d4;
    dm::directional_moves(Lanes<4>::splat(c.h), Lanes<4>::splat(c.l), Lanes<4>::splat(c.ph), Lanes<4>::splat(c.pl),
                          u4, d4);
    for (std::size_t l = 0; l < 4; ++l) EXPECT_TRUE(same_bits(Vec{u4.get(l), d4.get(l)}, Vec{up, down})) << l;
  }
}

// The closed form of the moves against the three lines, over every
// combination of signed zeros, infinities, NaN and ordinary values.
TEST(DirectionalExamples, MovesMatchTheThreeLinesEverywhere) {
  // With 11 values there are 11^4 = 14641 combinations. ASSERT stops at the first mismatch, since
  // one failure would repeat over many rows.
  const double v[] = {-kInf, -3, -1.5, -1, -0.0, 0.0, 1, 1.5, 3, kInf, kNaN};
  for (const double h : v)
    for (const double l : v)
      for (const double ph : v)
        for (const double pl : v) {
          double up, down;
          dm::directional_moves(h, l, ph, pl, up, down);
          const auto want = plain_moves(h, l, ph, pl);
          ASSERT_TRUE(same_bits(Vec{up, down}, Vec{want[0], want[1]})) << h << " " << l << " " << ph << " " << pl;
          Lanes<2> u2, d2;
          dm::directional_moves(Lanes<2>::splat(h), Lanes<2>::splat(l), Lanes<2>::splat(ph), Lanes<2>::splat(pl),
                                u2, d2);
          // All lanes hold the same inputs, so checking lane 1 of the splat is enough.
          ASSERT_TRUE(same_bits(Vec{u2.get(1), d2.get(1)}, Vec{up, down}));
        }
}

TEST(DirectionalExamples, ValueRules) {
  // dx::value(dmup, dmdown) and di::percent(100 / tr sum, dm sum, tr sum).
  struct Case {
    double a, b, want;
  };
  // dx::value is |a - b| * 100 / (a + b). For example, 3 and 1 give 2 * 100 / 4 = 50, and inf with
  // 1 gives inf / inf = NaN.
  const Case dx_cases[] = {
      {3, 1, 50},      {1, 3, 50},       {2, 2, 0},       {5, 0, 100},     {0, 0, 0},  // 0 / 0: no move yet
      {kNaN, 1, kNaN}, {1, kNaN, kNaN},  {kInf, 1, kNaN},
  };
  for (const Case& c : dx_cases) {
    EXPECT_TRUE(same_bits(Vec{dx::value(c.a, c.b)}, Vec{c.want})) << c.a << " " << c.b;
    const auto v = dx::value(Lanes<2>::splat(c.a), Lanes<2>::splat(c.b));
    EXPECT_TRUE(same_bits(Vec{v.get(0), v.get(1)}, Vec{c.want, c.want}));
  }
  const Case di_cases[] = {
      // (dm sum, tr sum): (100 / tr sum) * dm sum
      {4, 8, 50},      {0, 8, 0},
      {0, 0, 0},       // flat: 0, not the NaN of inf * 0
      {3, 0, kInf},    // a move over a zero range stands as +inf
      {kNaN, 8, kNaN}, {0, kNaN, kNaN}, {2, kNaN, kNaN},
  };
  for (const Case& c : di_cases) {
    // The first argument is the reciprocal passed ready-made, as plain() passes k. With a tr sum
    // of 8 it is 12.5, and 12.5 * 4 = 50.
    EXPECT_TRUE(same_bits(Vec{di::percent(100.0 / c.b, c.a, c.b)}, Vec{c.want})) << c.a << " " << c.b;
    const auto v = di::percent(Lanes<2>::splat(100.0 / c.b), Lanes<2>::splat(c.a), Lanes<2>::splat(c.b));
    EXPECT_TRUE(same_bits(Vec{v.get(0), v.get(1)}, Vec{c.want, c.want}));
  }
}

// The Parts' small series, by hand.
TEST(DirectionalExamples, DmByHand) {
  // The close is empty because DM reads only high and low (views(2)).
  const Bars b{{10, 12, 11, 13, 15}, {9, 10, 8, 9, 14}, {}};
  struct Case {
    double period;
    std::size_t bars;
    Vec plus, minus;
    const char* state;
  };
  // Period 2 traced: warm-up sums (2, 0). Bar 2 gives (0*... ) then 2*0.5 + 0 = 1 and 0*0.5 + 2 =
  // 2. Bar 3 gives 2.5 and 1. Bar 4 gives 3.25 and 0.5. Period 2.9 gives the same weight and the
  // same first value as period 2.
  const Case cases[] = {
      // bar 1 (+2, 0) warm-up; bar 2 (0, +2); bar 3 (+2, 0); bar 4 (+2, 0); weight 1/2
      {2, 5, {1, 2.5, 3.25}, {2, 1, 0.5},
       R"({"dmup":3.25,"dmdown":0.5,"multiplier":0.5,"prev_high":15.0,"prev_low":14.0,"state":null})"},
      {2.9, 3, {1}, {2}, R"({"dmup":1.0,"dmdown":2.0,"multiplier":0.5,"prev_high":11.0,"prev_low":8.0,"state":null})"},
      // period 1: no warm-up, weight 0, each output is its bar's move
      {1, 5, {2, 0, 2, 2}, {0, 2, 0, 0},
       R"({"dmup":2.0,"dmdown":0.0,"multiplier":0.0,"prev_high":15.0,"prev_low":14.0,"state":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("period " + std::to_string(c.period));
    const Bars part = b.first(c.bars);
    const double o[] = {c.period};
    auto r = dm::indicator(part.views(2), o, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(to_vecs(r->outputs), (std::vector<Vec>{c.plus, c.minus}));
    // The state text holds both sums, the weight and the last bar's high and low, which are the
    // inputs the next bar needs.
    EXPECT_EQ(json::write(r->state), c.state);
  }
}

// Whole runs against the rules written out plainly, over bars with flat
// runs, equal moves, inverted bars and NaN prices.
TEST(DirectionalExamples, MatchPlainRules) {
  for (const bool nans : {false, true}) {
    // 150 bars cover every special bar of market() several times. Each period is checked with and
    // without NaN prices.
    const Bars b = market(150, 5, nans);
    for (const std::size_t p : {1u, 2u, 5u, 14u}) {
      SCOPED_TRACE(std::string(nans ? "with NaN, " : "") + "period " + std::to_string(p));
      const Plain want = plain(b, p);
      const double o[] = {static_cast<double>(p)};
      const Bools all{1, 1};
      auto m = dm::indicator(b.views(2), o, {});
      // Both flags are set, so DI and DX also fill their atr and tr outputs for comparison.
      auto i = di::indicator(b.views(), o, flags_of(all));
      auto x = dx::indicator(b.views(), o, flags_of(all));
      ASSERT_TRUE(m.ok() && i.ok() && x.ok());
      EXPECT_TRUE(testing::same_vecs(to_vecs(m->outputs), {want.plus_dm, want.minus_dm}));
      EXPECT_TRUE(testing::same_vecs(to_vecs(i->outputs), {want.plus_di, want.minus_di, want.atr, want.tr}));
      EXPECT_TRUE(testing::same_vecs(to_vecs(x->outputs), {want.dx, want.atr, want.tr}));
      // DI and DX leave the same state; DM is its DM part.
      EXPECT_EQ(json::write(i->state), json::write(x->state));
      EXPECT_EQ(json::write(i->state.di_state), json::write(m->state));
    }
  }
}

TEST(DirectionalExamples, EdgeSeries) {
  struct Case {
    const char* name;
    Bars bars;
    double period;
    Vec plus_di, minus_di, dx;
  };
  // Eight bars and period 3 give five values per output.
  const Vec flat(8, 5.0);
  Bars rising, nan_high, nan_close;
  for (int i = 0; i < 8; ++i) {
    // Each bar is one higher, so every bar has a plus move of 1 and a minus move of 0.
    rising.high.push_back(10 + i), rising.low.push_back(8 + i), rising.close.push_back(9 + i);
    // The high is NaN only at bar 5. Outputs start at bar 3, so the third value is the first NaN.
    nan_high.high.push_back(i == 5 ? kNaN : 10 + i % 3), nan_high.low.push_back(8 - i % 2), nan_high.close.push_back(9);
    nan_close.high.push_back(10 + i % 3), nan_close.low.push_back(8 - i % 2);
    nan_close.close.push_back(i == 4 ? kNaN : 9);
  }
  // Bars without range whose close sits above the first bar's high: a plus
  // move over a true-range sum of 0.
  const Bars gap{{0, 5, 5, 5}, {0, 5, 5, 5}, {5, 5, 5, 5}};
  // The expected series come from plain(), so only the stated edges are written out by hand.
  const Plain up = plain(rising, 3), nh = plain(nan_high, 3), nc = plain(nan_close, 3);
  const Case cases[] = {
      // no move and no range: 0, not NaN
      {"flat", {flat, flat, flat}, 3, Vec(5, 0.0), Vec(5, 0.0), Vec(5, 0.0)},
      // no minus move at all: dx 100 up to rounding
      {"rising", rising, 3, up.plus_di, Vec(5, 0.0), up.dx},
      // NaN from bar 5 on: the plus sum and the true-range sum
      {"NaN high", nan_high, 3, {nh.plus_di[0], nh.plus_di[1], kNaN, kNaN, kNaN},
       {nh.minus_di[0], nh.minus_di[1], kNaN, kNaN, kNaN}, {nh.dx[0], nh.dx[1], kNaN, kNaN, kNaN}},
      // a NaN close touches no sum: the next true range is high - low
      {"NaN close", nan_close, 3, nc.plus_di, nc.minus_di, nc.dx},
      {"move without range", gap, 2, {kInf, kInf}, {0, 0}, {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double o[] = {c.period};
    // No flags are set, so the atr and tr outputs must come back empty.
    auto i = di::indicator(c.bars.views(), o, {});
    auto x = dx::indicator(c.bars.views(), o, {});
    ASSERT_TRUE(i.ok() && x.ok());
    EXPECT_TRUE(testing::same_vecs(to_vecs(i->outputs), {c.plus_di, c.minus_di, {}, {}}));
    EXPECT_TRUE(testing::same_vecs(to_vecs(x->outputs), {c.dx, {}, {}}));
  }
  for (double v : up.dx) EXPECT_NEAR(v, 100.0, 1e-12);
  // The reference's minus sum is finite before the NaN bar, so the first two entries of that case
  // test real values.
  EXPECT_FALSE(std::isnan(nh.minus_dm[1]));
  // tr[4] is bar 5, the bar after the NaN close. Its true range is its own high minus low.
  EXPECT_EQ(nc.tr[4], nan_close.high[5] - nan_close.low[5]);
}

TEST(DirectionalExamples, OutputCountsAndFlags) {
  // 20 bars with period 14 give 6 values, and the true range gives 19.
  const Bars b = market(20, 3, false);
  struct Case {
    const char* id;
    double period;
    std::size_t bars;
    Bools flags;
    std::vector<std::size_t> sizes;  // every output, empty ones included
  };
  const Case cases[] = {
      {"dm", 14, 15, {}, {1, 1}},                 // p + 1 bars: one value
      {"dm", 14, 20, {1, 1}, {6, 6}},             // DM reads no flag
      {"di", 14, 20, {}, {6, 6, 0, 0}},
      {"di", 14, 20, {1}, {6, 6, 6, 0}},
      {"di", 14, 20, {0, 1}, {6, 6, 0, 19}},
      {"di", 14, 20, {1, 1, 1}, {6, 6, 6, 19}},   // the third flag is ignored
      {"di", 1, 20, {1, 1}, {19, 19, 19, 19}},
      {"dx", 14, 15, {1, 1}, {1, 1, 14}},
      {"dx", 14.9, 20, {0, 1}, {6, 0, 19}},
      {"dx", 5, 20, {1, 0}, {15, 15, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " period " + std::to_string(c.period) + ", " + std::to_string(c.bars) + " bars");
    const Bars part = b.first(c.bars);
    const double o[] = {c.period};
    std::vector<std::size_t> got;
    const std::string id = c.id;
    // An ASSERT failure here leaves only the lambda. got then stays short, and the EXPECT_EQ below
    // fails as well.
    auto sizes = [&](const auto& r) {
      ASSERT_TRUE(r.ok());
      // Sizes are collected in output order, empty outputs included, so a flag that fills the
      // wrong slot shows up.
      for (const OutVec& v : r.value().outputs) got.push_back(v.size());
    };
    if (id == "dm") sizes(dm::indicator(part.views(2), o, flags_of(c.flags)));
    if (id == "di") sizes(di::indicator(part.views(), o, flags_of(c.flags)));
    if (id == "dx") sizes(dx::indicator(part.views(), o, flags_of(c.flags)));
    EXPECT_EQ(got, c.sizes);
  }
}

// ---------------------------------------------------------------- errors

TEST(DirectionalErrors, EveryForm) {
  // One call per form: whole input, by asset (the bars and a long asset),
  // by option (the period beside 2): the error kind, or kOk.
  using testing::Form;
  using testing::kOk;
  struct Case {
    const char* name;
    // The three lengths are cut from one 20-bar market, so unequal lengths are prefixes of the
    // same bars.
    std::size_t high, low, close;  // lengths
    double period;
    IndicatorError whole, by_asset, by_option;
  };
  const Case cases[] = {
      {"ok", 15, 15, 15, 14, kOk, kOk, kOk},
      {"period 0.5", 15, 15, 15, 0.5, IOP, IOP, IOP},
      {"period 0", 15, 15, 15, 0, IOP, IOP, IOP},
      {"period NaN", 15, 15, 15, kNaN, IOP, IOP, IOP},
      {"period 1e20", 15, 15, 15, 1e20, NED, NED, NED},
      {"period 14, 14 bars", 14, 14, 14, 14, NED, NED, NED},
      {"low one short", 15, 14, 15, 14, IIN, IIN, IIN},
      {"close one short", 15, 15, 14, 14, IIN, IIN, IIN},
      {"high short, low other", 10, 12, 10, 14, NED, NED, NED},
      // the batch forms test the lengths first
      {"period 0.5, empty", 0, 0, 0, 0.5, IOP, NED, NED},
      {"period 0.5, unequal", 5, 4, 5, 0.5, IOP, IIN, IIN},
  };
  const Bars longest = market(40, 9, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row cuts its own bars from the same 20-bar market.
    const Bars full = market(20, 1, false);
    const Bars b{Vec(full.high.begin(), full.high.begin() + c.high), Vec(full.low.begin(), full.low.begin() + c.low),
                 Vec(full.close.begin(), full.close.begin() + c.close)};
    for (const std::size_t inputs : {2u, 3u}) {
      // Rows that shorten only the close test a price DM never reads, so DM skips them.
      if (inputs == 2 && c.close != c.high) continue;  // DM has no close
      SCOPED_TRACE(inputs == 2 ? "dm" : "di, dx");
      const auto in = b.views(inputs), lin = longest.views(inputs);
      const double o[] = {c.period}, two[] = {2.0};
      // The second option set is period 2 and the second asset is a 40-bar market. Both are valid,
      // so any error comes from the row's own period or bars.
      const Options sets[] = {Options(o), Options(two)};
      const Inputs assets[] = {in, lin};
      const Bools all{1, 1};
      auto check = [&](IndicatorError want, const auto& r) {
        if (want == kOk) {
          EXPECT_TRUE(r.ok());
        } else {
          ASSERT_FALSE(r.ok());
          EXPECT_EQ(r.error(), want);
        }
      };
      if (inputs == 2) {
        check(c.whole, dm::indicator(in, o, {}));
        check(c.by_asset, dm::by_asset<2>(assets, o, {}));
        check(c.by_option, dm::by_option<2>(in, sets, {}));
      } else {
        check(c.whole, di::indicator(in, o, flags_of(all)));
        check(c.by_asset, di::by_asset<2>(assets, o, flags_of(all)));
        check(c.by_option, di::by_option<2>(in, sets, flags_of(all)));
        check(c.whole, dx::indicator(in, o, flags_of(all)));
        check(c.by_asset, dx::by_asset<2>(assets, o, flags_of(all)));
        check(c.by_option, dx::by_option<2>(in, sets, flags_of(all)));
      }
    }
  }
  // min_data is the integer part of the period plus one: 14 and 14.9 both need 15 bars.
  EXPECT_EQ(dm::min_data(std::vector<double>{14.0}), 15u);
  EXPECT_EQ(di::min_data(std::vector<double>{14.9}), 15u);
  EXPECT_EQ(dx::min_data(std::vector<double>{0.0}), 1u);
  // A period far beyond any count saturates at kCountMax rather than overflowing the conversion.
  EXPECT_EQ(dx::min_data(std::vector<double>{1e20}), kCountMax);
}

TEST(DirectionalErrors, ContinuationLeavesTheStateOnError) {
  const Bars b = market(30, 2, false);
  const double o[] = {5.0};
  auto r = di::indicator(b.views(), o, {});
  ASSERT_TRUE(r.ok());
  // This is a copy, so the check below compares against the text taken before the failing call.
  di::State s = r->state;
  const std::string before = json::write(s);
  // The close is one shorter than high and low, which is refused as InvalidInputs.
  const Bars bad{{1, 2}, {0, 1}, {1}};
  // dx::batch takes the di::State directly, because DI and DX keep the same state.
  auto e = dx::batch(s, bad.views(), {});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error(), IIN);
  EXPECT_EQ(json::write(s), before);
  dm::State d = r->state.di_state;
  // Here the low is short. DM's continuation must leave its own state as it was, too.
  auto e2 = dm::batch(d, Bars{{1, 2}, {1}, {}}.views(2), {});
  ASSERT_FALSE(e2.ok());
  EXPECT_EQ(e2.error(), IIN);
  EXPECT_EQ(json::write(d), json::write(r->state.di_state));
}

// ---------------------------------------------------------------- batch forms

TEST(DirectionalBatch, LengthsAndOrder) {
  const Bars b = market(20, 4, false);
  const double p14[] = {14.0}, p5[] = {5.0}, p30[] = {30.0};
  const Bools tr_only{0, 1};
  // DI by option [14, 5] over 20 bars: 6 and 15 values, tr 19 each (13 and 4
  // of them from the warm-ups), each as its own whole run.
  const Options sets[] = {Options(p14), Options(p5)};
  // Only the second flag is set, so each set fills plus, minus and tr but not atr.
  auto r = di::by_option<2>(b.views(), sets, flags_of(tr_only));
  ASSERT_TRUE(r.ok());
  for (std::size_t k = 0; k < 2; ++k) {
    auto w = di::indicator(b.views(), sets[k], flags_of(tr_only));
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(testing::same_outputs(r->outputs[k], w->outputs));
    EXPECT_EQ(json::write(r->states[k]), json::write(w->state));
  }
  // 20 - 14 = 6 and 20 - 5 = 15 values. Both give 19 true ranges, because the true range starts at
  // bar 1 whatever the period.
  EXPECT_EQ(r->outputs[0][0].size(), 6u);
  EXPECT_EQ(r->outputs[1][0].size(), 15u);
  EXPECT_EQ(r->outputs[0][3].size(), 19u);
  // DX by option [5, 30] over 20 bars: the longest period decides.
  const Options too_long[] = {Options(p5), Options(p30)};
  // One period too long for the bars fails the whole by-option call.
  auto n = dx::by_option<2>(b.views(), too_long, {});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error(), NED);
  // DM by asset, period 14, assets of 15, 20 and 40 bars: 1, 6 and 26 values.
  const Bars a15 = b.first(15), a40 = market(40, 8, false);
  const auto v15 = a15.views(2), v20 = b.views(2), v40 = a40.views(2);
  const Inputs assets[] = {v15, v20, v40, v15};
  // The last asset repeats the first, so equal inputs in different lanes must give equal outputs.
  auto d = dm::by_asset<4>(assets, p14, {});
  ASSERT_TRUE(d.ok());
  const std::size_t want[] = {1, 6, 26, 1};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(d->outputs[k][0].size(), want[k]);
    auto w = dm::indicator(assets[k], p14, {});
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(testing::same_outputs(d->outputs[k], w->outputs));
  }
}

// The lanes run the scalar rules on every bar, NaN prices and inverted bars
// included: each lane equals its own whole run.
TEST(DirectionalBatch, LanesFollowTheScalarRules) {
  const Bars nan_bars = market(120, 13, true);
  Bars b = nan_bars;
  // Bar 3 lies inside the warm-up of periods 5, 9 and 14, and after the warm-up of period 2.
  b.high[3] = kNaN;  // in the warm-up of the longer periods
  const double periods[] = {2, 14, 5, 9};
  std::array<Options, 4> sets;
  // Each set points into periods, which outlives the calls below.
  for (std::size_t k = 0; k < 4; ++k) sets[k] = Options(&periods[k], 1);
  const Bools all{1, 1};
  auto r = dx::by_option<4>(b.views(), sets, flags_of(all));
  auto i = di::by_option<4>(b.views(), sets, flags_of(all));
  auto m = dm::by_option<4>(b.views(2), sets, {});
  ASSERT_TRUE(r.ok() && i.ok() && m.ok());
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE("period " + std::to_string(periods[k]));
    // Periods are whole numbers here, so the cast loses nothing. Each lane is compared bit for bit
    // with its own plain run.
    const Plain want = plain(b, static_cast<std::size_t>(periods[k]));
    EXPECT_TRUE(testing::same_vecs(to_vecs(r->outputs[k]), {want.dx, want.atr, want.tr}));
    EXPECT_TRUE(testing::same_vecs(to_vecs(i->outputs[k]), {want.plus_di, want.minus_di, want.atr, want.tr}));
    EXPECT_TRUE(testing::same_vecs(to_vecs(m->outputs[k]), {want.plus_dm, want.minus_dm}));
  }
}

// ---------------------------------------------------------------- lane states

TEST(DirectionalLanes, GatherZeroFillsAndScatterKeepsTheWeights) {
  const Bars b = market(10, 6, false);
  // Period 2 gives the weight 0.5 and period 5 gives 0.8. Both states are warmed on the same ten
  // bars.
  di::State x = di::State::warm_up(b.high, b.low, b.close, 2, {}), y = di::State::warm_up(b.high, b.low, b.close, 5, {});
  const di::State x0 = x, y0 = y;
  std::array<di::State*, 2> refs = {&x, &y};
  // Two states fill lanes 0 and 1 of a 4-lane state. Lanes 2 and 3 are checked to hold zeros.
  di::SimdState<4> s = di::load_states<4>(refs);
  EXPECT_EQ(s.di_state.multiplier.get(0), 0.5);
  EXPECT_EQ(s.di_state.multiplier.get(1), 0.8);
  EXPECT_EQ(s.atr_state.wilders_state.wilders.get(1), y.atr_state.wilders_state.wilders);
  for (std::size_t l = 2; l < 4; ++l) {
    EXPECT_EQ(s.di_state.dmup.get(l), 0.0);
    EXPECT_EQ(s.di_state.multiplier.get(l), 0.0);
    EXPECT_EQ(s.atr_state.tr_state.prev_close.get(l), 0.0);
  }
  // Step every lane once; change the lane weights to see they are not written.
  Lanes<4> t;
  // All four lanes take bar 9, the zero-filled ones included. Their results are never stored back.
  s.step(Lanes<4>::splat(b.high[9]), Lanes<4>::splat(b.low[9]), Lanes<4>::splat(b.close[9]), t);
  s.di_state.multiplier = Lanes<4>::splat(0.125);
  s.atr_state.wilders_state.multiplier = Lanes<4>::splat(0.125);
  // Only lanes 0 and 1 go back to x and y. Both weights were overwritten after the step, and the
  // states must still equal scalar updates with their own weights, so store does not write the
  // multipliers.
  di::store_states<4>(s, refs);
  di::State x1 = x0, y1 = y0;
  // tr receives the scalar true range, which this test does not compare.
  double tr;
  x1.update(b.high[9], b.low[9], b.close[9], tr);
  y1.update(b.high[9], b.low[9], b.close[9], tr);
  EXPECT_EQ(json::write(x), json::write(x1));
  EXPECT_EQ(json::write(y), json::write(y1));
}

// ---------------------------------------------------------------- JSON

TEST(DirectionalJson, ReadTables) {
  const std::string dm_text = R"({"dmup":3.25,"dmdown":0.5,"multiplier":0.5,"prev_high":15.0,"prev_low":14.0,"state":null})";
  // Keys may come in any order and unknown keys are skipped. The array form lists the fields in
  // declaration order, and errors carry their line and column.
  const testing::TextRow dm_rows[] = {
      {dm_text, ""},
      {R"({"state":null,"prev_low":14,"x":[1],"prev_high":15.0,"multiplier":0.5,"dmdown":0.5,"dmup":3.25})", ""},
      {"[3.25,0.5,0.5,15.0,14.0,null]", ""},
      {R"({"dmup":3.25,"dmdown":0.5,"multiplier":0.5,"prev_high":15.0,"prev_low":14.0})",
       "missing field `state` at line 1 column 76"},
      {R"({"dmdown":0.5})", "missing field `dmup` at line 1 column 14"},
      {R"({"dmup":1,"dmup":2})", "duplicate field `dmup` at line 1 column 17"},
      {"[3.25,0.5,0.5,15.0,14.0]", "invalid length 5, expected struct State with 6 elements at line 1 column 24"},
      {"[3.25,0.5,0.5,15.0,14.0,null,1]", "trailing characters at line 1 column 30"},
      {R"({"dmup":3.25,"dmdown":0.5,"multiplier":0.5,"prev_high":15.0,"prev_low":14.0,"state":1})",
       "invalid type: integer `1`, expected unit at line 1 column 85"},
  };
  testing::check_text_rows<dm::State>(dm_rows, dm_text);

  const std::string atr_text =
      R"({"wilders_state":{"wilders":7.5,"multiplier":0.5,"inv_multiplier":0.5,"state":null},"tr_state":{"prev_close":9.0}})";
  const std::string di_text = R"({"di_state":)" + dm_text + R"(,"atr_state":)" + atr_text + "}";
  const testing::TextRow di_rows[] = {
      {di_text, ""},
      {R"({"atr_state":)" + atr_text + R"(,"other":null,"di_state":)" + dm_text + "}", ""},
      {"[[3.25,0.5,0.5,15.0,14.0,null],[[7.5,0.5,0.5,null],[9.0]]]", ""},
      {"{}", "missing field `di_state` at line 1 column 2"},
      {R"({"di_state":)" + dm_text + "}", "missing field `atr_state` at line 1 column 102"},
      {"[[3.25,0.5,0.5,15.0,14.0,null]]", "invalid length 1, expected struct State with 2 elements at line 1 column 31"},
      // two periods: the DM weight 0.5, the true-range weight 0.75
      {"[[3.25,0.5,0.5,15.0,14.0,null],[[7.5,0.75,0.25,null],[9.0]]]",
       "invalid state: the `multiplier` of `di_state` differs from that of `atr_state` (one period for both sums) at "
       "line 1 column 60"},
      {"[[3.25,0.5,null,15.0,14.0,null],[[7.5,null,0.5,null],[9.0]]]",
       "invalid state: the `multiplier` of `di_state` differs from that of `atr_state` (one period for both sums) at "
       "line 1 column 60"},
  };
  testing::check_text_rows<di::State>(di_rows, di_text);

  // NaN sums are written as null and read back as NaN.
  dm::State nan_sum;
  // Every other field keeps its default of 0, so only the NaN sum differs from a fresh state.
  nan_sum.dmup = kNaN;
  const std::string t = json::write(nan_sum);
  // NaN has no JSON number, so it is written as null.
  EXPECT_EQ(t, R"({"dmup":null,"dmdown":0.0,"multiplier":0.0,"prev_high":0.0,"prev_low":0.0,"state":null})");
  auto back = json::read<dm::State>(t);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(std::isnan(back.value().dmup));
}

// A DX state text continues as a DI state and the other way round.
TEST(DirectionalJson, DiAndDxShareTheirState) {
  // The continuation runs over a separate market, so it starts from a state built on other bars.
  const Bars b = market(60, 12, false), more = market(25, 99, false);
  const double o[] = {7.0};
  const Bools all{1, 1};
  auto x = dx::indicator(b.views(), o, flags_of(all));
  auto i = di::indicator(b.views(), o, flags_of(all));
  ASSERT_TRUE(x.ok() && i.ok());
  // A DX state text must read as a di::State without change.
  auto as_di = json::read<di::State>(json::write(x->state));
  ASSERT_TRUE(as_di.ok());
  di::State s1 = as_di.value(), s2 = i->state;
  // Both continuations run the same 25 bars. Equal outputs and equal state texts show that the two
  // states carry the same sums.
  auto r1 = di::batch(s1, more.views(), flags_of(all));
  auto r2 = di::batch(s2, more.views(), flags_of(all));
  ASSERT_TRUE(r1.ok() && r2.ok());
  EXPECT_TRUE(testing::same_outputs(r1.value(), r2.value()));
  EXPECT_EQ(json::write(s1), json::write(s2));
}

// ---------------------------------------------------------------- cross-form

TEST(DirectionalCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  // The period cases range up to 110. Each one runs first on the default inputs and then on market
  // bars.
  for (const CrossCase& c : testing::period_cases(110.0)) {
    // Independent random walks: high below low on about half the bars.
    check_cross_forms<DmApi>(c);
    check_cross_forms<DiApi>(c);
    check_cross_forms<DxApi>(c);
    for (const bool nans : {false, true}) {
      CrossCase m = c;
      m.name += nans ? ", market with NaN" : ", market";
      // The third argument is the number of input series the indicator takes. market_inputs cuts
      // the three vectors to it, so DM gets high and low only.
      m.make_inputs = [nans](std::size_t n, std::uint32_t seed, std::size_t k) {
        return market_inputs(n, seed, k, nans);
      };
      check_cross_forms<DmApi>(m);
      check_cross_forms<DiApi>(m);
      check_cross_forms<DxApi>(m);
    }
  }
}

}  // namespace
}  // namespace ovira
