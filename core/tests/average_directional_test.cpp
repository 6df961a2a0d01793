// The average directional family: ADX and ADXR.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/average_directional/adx.hpp"
#include "indicators/average_directional/adxr.hpp"

namespace ovira {
namespace {

using testing::Bools;
using testing::flags_of;
using testing::same_vecs;
using testing::to_vecs;
using Vec = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr auto NED = IndicatorError::NotEnoughData;
constexpr auto IIN = IndicatorError::InvalidInputs;
constexpr auto IOP = IndicatorError::InvalidOptions;
constexpr auto kOk = testing::kOk;

OVIRA_CROSS_FORM_API(AdxApi, ::ovira::adx);

struct AdxrApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::adxr)
  OVIRA_CROSS_FORM_API_BY_OPTION_(adxr)
  // By-asset runs hand the rings back laid out oldest first: compare the
  // values in age order.
  static std::string state_key(const State& s) { return testing::ring_in_age_order(s, &State::buffer); }
};

struct Hlc {
  Vec high, low, close;
  std::array<Series, 3> views() const { return {Series(high), Series(low), Series(close)}; }
  Hlc first(std::size_t n) const {
    auto cut = [n](const Vec& v) { return Vec(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n)); };
    return {cut(high), cut(low), cut(close)};
  }
};

// Bars around a random walk: runs of flat bars (no move, no range), outside
// bars (equal moves both ways), high below low every 13th bar when
// `inverted`, and a NaN high, low or close now and then when `nans`.
Hlc bars(std::size_t n, std::uint32_t seed, bool inverted = false, bool nans = false) {
  const Vec mid = testing::random_walk(n, seed), span = testing::random_walk(n, seed + 3);
  Hlc b;
  for (std::size_t i = 0; i < n; ++i) {
    const double s = 0.3 + std::fabs(span[i] - 100.0) * 0.05;
    double h = mid[i] + s, l = mid[i] - s, c = mid[i] - 0.4 * s;
    const std::size_t k = (i + seed) % 29;
    if (i > 0 && k < 3) h = l = c = b.close.back();
    if (i > 0 && k == 7) h = b.high.back() + 0.75, l = b.low.back() - 0.75;
    if (inverted && (i + seed) % 13 == 5) std::swap(h, l);
    if (nans && (i + seed) % 71 == 40) h = kNaN;
    if (nans && (i + seed) % 67 == 20) l = kNaN;
    if (nans && (i + seed) % 43 == 9) c = kNaN;
    b.high.push_back(h);
    b.low.push_back(l);
    b.close.push_back(c);
  }
  return b;
}

std::vector<Vec> bar_inputs(std::size_t n, std::uint32_t seed, bool inverted, bool nans) {
  Hlc b = bars(n, seed, inverted, nans);
  return {b.high, b.low, b.close};
}

// ---------------------------------------------------------------- the rules, written out plainly

// Every output of ADX and ADXR over whole bars, from the definitions: the
// move rule and the true range with branches, the sums, DX, the seed (mean
// of the DX of bars p-1 .. 2p-2), the Wilder average and the rating.
struct Plain {
  Vec adx, dx, atr, tr, adxr;
};

Plain plain(const Hlc& b, std::size_t p) {
  const std::size_t n = b.high.size();
  const double m = static_cast<double>(p - 1) / static_cast<double>(p), im = 1.0 - m;
  Vec dx_at(n, kNaN), atr_at(n, kNaN), tr_at(n, kNaN), adx_at(n, kNaN);
  double up = 0, down = 0, trs = b.high[0] - b.low[0];
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      double u = b.high[i] - b.high[i - 1], d = b.low[i - 1] - b.low[i];
      if (u < 0) u = 0; else if (u > d) d = 0;
      if (d < 0) d = 0; else if (d > u) u = 0;
      if (u > d) d = 0; else if (d > u) u = 0;
      const double pc = b.close[i - 1];
      const double a1 = std::fabs(b.high[i] - pc), a2 = b.high[i] - b.low[i], a3 = std::fabs(b.low[i] - pc);
      const double t1 = a1 > a2 ? a1 : a2, t = a3 > t1 ? a3 : t1;
      tr_at[i] = t;
      if (i < p) {
        up = up + u, down = down + d, trs = trs + t;
      } else {
        up = std::fma(up, m, u), down = std::fma(down, m, d), trs = std::fma(trs, m, t);
      }
    }
    if (i + 1 >= p) {
      const double x = (std::fabs(up - down) * 100.0) / (down + up);
      dx_at[i] = x > 0 || (std::isnan(x) && down + up != 0) ? x : 0.0;
      atr_at[i] = im * trs;
    }
    if (i + 2 == 2 * p) {
      double s = dx_at[p - 1];
      for (std::size_t j = p; j <= i; ++j) s = s + dx_at[j];
      adx_at[i] = s / static_cast<double>(p);
    } else if (i + 1 >= 2 * p) {
      adx_at[i] = std::fma(adx_at[i - 1], m, im * dx_at[i]);
    }
  }
  Plain r;
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= 2 * p - 1) r.adx.push_back(adx_at[i]);
    if (i >= p) r.dx.push_back(dx_at[i]), r.atr.push_back(atr_at[i]);
    if (i >= 1) r.tr.push_back(tr_at[i]);
    if (p >= 2 && i >= 3 * p - 3) r.adxr.push_back((adx_at[i - (p - 1)] + adx_at[i]) * 0.5);
  }
  return r;
}

TEST(AverageDirectionalExamples, MatchPlainRules) {
  const Bools all{1, 1, 1, 1};
  for (const std::size_t p : {1u, 2u, 3u, 5u, 14u}) {
    for (const bool inverted : {false, true}) {
      for (const bool nans : {false, true}) {
        SCOPED_TRACE("period " + std::to_string(p) + (inverted ? ", inverted bars" : "") + (nans ? ", NaN" : ""));
        const Hlc b = bars(120, 5, inverted, nans);
        const Plain want = plain(b, p);
        const double o[] = {static_cast<double>(p)};
        auto a = adx::indicator(b.views(), o, flags_of(all));
        ASSERT_TRUE(a.ok());
        EXPECT_TRUE(same_vecs(to_vecs(a->outputs), {want.adx, want.dx, want.atr, want.tr}));
        if (p < 2) continue;
        auto r = adxr::indicator(b.views(), o, flags_of(all));
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(same_vecs(to_vecs(r->outputs), {want.adxr, want.adx, want.dx, want.atr, want.tr}));
      }
    }
  }
}

TEST(AverageDirectionalExamples, EdgeSeries) {
  const double p3[] = {3.0};
  const Bools all{1, 1, 1};
  // Flat bars: no move and no range; every value exactly 0, never 0/0.
  {
    const Hlc flat{Vec(12, 5.0), Vec(12, 5.0), Vec(12, 5.0)};
    auto a = adx::indicator(flat.views(), p3, flags_of(all));
    ASSERT_TRUE(a.ok());
    for (const OutVec& o : a->outputs)
      for (double v : o) EXPECT_EQ(v, 0.0);
  }
  // High and low rising by the same step: no downward move, DX and ADX 100
  // within rounding (the sums are not whole numbers: |up - 0| * 100 / up
  // may miss 100 by an ulp).
  {
    Hlc up;
    for (int i = 0; i < 30; ++i) {
      up.high.push_back(10.0 + i), up.low.push_back(8.0 + i), up.close.push_back(9.0 + i);
    }
    auto a = adx::indicator(up.views(), p3, flags_of(all));
    ASSERT_TRUE(a.ok());
    for (double v : a->outputs[1]) EXPECT_NEAR(v, 100.0, 1e-12);
    for (double v : a->outputs[0]) EXPECT_NEAR(v, 100.0, 1e-12);
    EXPECT_EQ(a->state.wilders_state.wilders, a->outputs[0].view().back());
  }
  // A NaN high: the sums it reaches are NaN from then on, and so are DX, ADX
  // and ADXR: never a 0 standing in for the missing price. A NaN close
  // leaves the sums alone: the next true range is high - low.
  {
    Hlc b = bars(40, 2);
    b.high[20] = kNaN;
    auto a = adx::indicator(b.views(), p3, flags_of(all));
    auto r = adxr::indicator(b.views(), p3, flags_of(all));
    ASSERT_TRUE(a.ok() && r.ok());
    const auto& adx_out = a->outputs[0];  // from bar 5
    for (std::size_t i = 0; i < adx_out.size(); ++i) EXPECT_EQ(std::isnan(adx_out[i]), i + 5 >= 20) << i;
    const auto& adxr_out = r->outputs[0];  // from bar 6
    for (std::size_t i = 0; i < adxr_out.size(); ++i) EXPECT_EQ(std::isnan(adxr_out[i]), i + 6 >= 20) << i;
    Hlc c = bars(40, 2);
    c.close[20] = kNaN;
    auto t = adx::indicator(c.views(), p3, flags_of(all));
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->outputs[3][20], c.high[21] - c.low[21]);  // tr from bar 1
    EXPECT_FALSE(std::isnan(t->outputs[0].view().back()));
  }
}

TEST(AverageDirectionalExamples, OutputCountsAndFlags) {
  struct Case {
    const char* name;
    bool rating;  // ADXR, else ADX
    std::size_t bars;
    double period;
    Bools flags;
    std::vector<std::size_t> lengths;
  };
  const Case cases[] = {
      {"adx n = 2p", false, 28, 14, {1, 1, 1}, {1, 14, 14, 27}},
      {"adx period 1", false, 9, 1, {1, 1, 1}, {8, 8, 8, 8}},
      {"adx 14.7 as 14", false, 28, 14.7, {}, {1, 0, 0, 0}},
      {"adx flags [1]", false, 30, 5, {1}, {21, 25, 0, 0}},
      {"adx flags [0,0,1,1]", false, 30, 5, {0, 0, 1, 1}, {21, 0, 0, 29}},
      {"adxr p3 over 10", true, 10, 3, {1, 1, 1, 1}, {4, 5, 7, 7, 9}},
      {"adxr n = 3p - 2", true, 40, 14, {1, 1, 1, 1}, {1, 13, 26, 26, 39}},
      {"adxr period 2", true, 4, 2, {1, 1, 1, 1}, {1, 1, 2, 2, 3}},
      {"adxr 2.9 as 2", true, 6, 2.9, {0, 1}, {3, 0, 4, 0, 0}},
      {"adxr six flags", true, 12, 3, {1, 1, 1, 1, 1, 1}, {6, 7, 9, 9, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hlc b = bars(c.bars, 4);
    const double o[] = {c.period};
    std::vector<std::size_t> got;
    if (c.rating) {
      auto r = adxr::indicator(b.views(), o, flags_of(c.flags));
      ASSERT_TRUE(r.ok());
      for (const OutVec& v : r->outputs) got.push_back(v.size());
    } else {
      auto r = adx::indicator(b.views(), o, flags_of(c.flags));
      ASSERT_TRUE(r.ok());
      for (const OutVec& v : r->outputs) got.push_back(v.size());
    }
    EXPECT_EQ(got, c.lengths);
  }
  // 3p - 2 bars: one rating, the mean of the seed (ADX of bar 2p - 2) and
  // the ADX of bar 3p - 3; afterwards the ring's next slot is 1.
  const Hlc b = bars(40, 4);
  const double p14[] = {14.0};
  auto r = adxr::indicator(b.views(), p14, {});
  auto a = adx::indicator(b.views(), p14, {});
  ASSERT_TRUE(r.ok() && a.ok());
  const auto v = b.views();
  const double first = adx::State::warm_up(v[0], v[1], v[2], 14, {}, {}, {}).wilders_state.wilders;
  EXPECT_TRUE(testing::same(r->outputs[0][0], (first + a->outputs[0].view().back()) * 0.5));
  EXPECT_EQ(r->state.buffer.index, 1u);
  EXPECT_EQ(r->state.buffer.prev_idx, 0u);
}

TEST(AverageDirectionalErrors, EveryForm) {
  // Whole input, by asset (with a long asset), by option (beside period 3),
  // for ADX and then ADXR.
  struct Case {
    const char* name;
    std::size_t high, low, close;
    double period;
    std::array<IndicatorError, 6> want;
  };
  const Case cases[] = {
      {"ok", 40, 40, 40, 14, {kOk, kOk, kOk, kOk, kOk, kOk}},
      {"n = 2p - 1", 27, 27, 27, 14, {NED, NED, NED, NED, NED, NED}},
      {"n = 3p - 3", 39, 39, 39, 14, {kOk, kOk, kOk, NED, NED, NED}},
      {"period 1", 40, 40, 40, 1, {kOk, kOk, kOk, IOP, IOP, IOP}},
      {"period 1.9", 40, 40, 40, 1.9, {kOk, kOk, kOk, IOP, IOP, IOP}},
      {"period 0.5", 40, 40, 40, 0.5, {IOP, IOP, IOP, IOP, IOP, IOP}},
      {"period -3", 40, 40, 40, -3, {IOP, IOP, IOP, IOP, IOP, IOP}},
      {"period NaN", 40, 40, 40, kNaN, {IOP, IOP, IOP, IOP, IOP, IOP}},
      {"period 1e19", 40, 40, 40, 1e19, {NED, NED, NED, NED, NED, NED}},
      {"period 1e300", 40, 40, 40, 1e300, {NED, NED, NED, NED, NED, NED}},
      // 3p - 2 just above 2^64 - 1: the requirement must not wrap
      {"3p - 2 past 2^64", 40, 40, 40, 6148914691236517888.0, {NED, NED, NED, NED, NED, NED}},
      {"close one short", 40, 40, 39, 14, {IIN, IIN, IIN, IIN, IIN, IIN}},
      {"low one short", 40, 39, 40, 14, {IIN, IIN, IIN, IIN, IIN, IIN}},
      {"high short, close other", 20, 20, 25, 14, {NED, NED, NED, NED, NED, NED}},
      // the batch forms test the lengths first: period 0.5 needs no bar,
      // period 3 beside it six (ADX) or seven (ADXR)
      {"period 0.5, empty", 0, 0, 0, 0.5, {IOP, IOP, NED, IOP, IOP, NED}},
      {"period 0, unequal", 8, 8, 9, 0, {IOP, IIN, IIN, IOP, IIN, IIN}},
  };
  const Hlc longest = bars(90, 9);
  const Bools all{1, 1, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hlc full = bars(40, 1);
    const Hlc b{Vec(full.high.begin(), full.high.begin() + c.high), Vec(full.low.begin(), full.low.begin() + c.low),
                Vec(full.close.begin(), full.close.begin() + c.close)};
    const auto in = b.views(), lin = longest.views();
    const double o[] = {c.period}, three[] = {3.0};
    const Options sets[] = {Options(three), Options(o)};
    const Inputs assets[] = {in, lin};
    auto check = [&](IndicatorError want, const auto& r) {
      if (want == kOk) {
        EXPECT_TRUE(r.ok()) << static_cast<int>(r.error());
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), want);
      }
    };
    check(c.want[0], adx::indicator(in, o, flags_of(all)));
    check(c.want[1], adx::by_asset<2>(assets, o, flags_of(all)));
    check(c.want[2], adx::by_option<2>(in, sets, flags_of(all)));
    check(c.want[3], adxr::indicator(in, o, flags_of(all)));
    check(c.want[4], adxr::by_asset<2>(assets, o, flags_of(all)));
    check(c.want[5], adxr::by_option<2>(in, sets, flags_of(all)));
  }
  struct MinData {
    double period;
    std::uint64_t adx, adxr;
  };
  const MinData min_rows[] = {{14.0, 28, 40}, {14.9, 28, 40}, {2.0, 4, 4}, {1.0, 2, 1}, {0.5, 0, 0},
                              {-3.0, 0, 0},   {1e19, kCountMax, kCountMax}, {1e300, kCountMax, kCountMax}};
  for (const MinData& m : min_rows) {
    SCOPED_TRACE(m.period);
    EXPECT_EQ(adx::min_data(std::vector<double>{m.period}), m.adx);
    EXPECT_EQ(adxr::min_data(std::vector<double>{m.period}), m.adxr);
  }
}

TEST(AverageDirectionalBatch, LengthsAndOrder) {
  const Hlc b = bars(100, 6);
  const Bools all{1, 1, 1, 1};
  // Periods in descending order: results come back in option-set order.
  const double p28[] = {28}, p20[] = {20}, p14[] = {14}, p10[] = {10};
  const Options sets[] = {Options(p28), Options(p20), Options(p14), Options(p10)};
  auto r = adxr::by_option<4>(b.views(), sets, flags_of(all));
  ASSERT_TRUE(r.ok());
  const std::size_t want[] = {19, 43, 61, 73};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(r->outputs[k][0].size(), want[k]);
    EXPECT_EQ(r->outputs[k][4].size(), 99u);
    // by-option rings keep the scalar layout: the states are equal as texts
    auto w = adxr::indicator(b.views(), sets[k], flags_of(all));
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(json::write(r->states[k]), json::write(w->state));
  }
  // By asset: assets of 28, 100 and 40 bars, a period of 14; the asset of
  // exactly 2p bars gets one ADX value.
  const Hlc a28 = b.first(28), a40 = b.first(40);
  // Named view arrays: spans of the temporaries views() returns would dangle.
  const auto v28 = a28.views(), vb = b.views(), v40 = a40.views();
  const Inputs assets[] = {v28, vb, v40, vb};
  auto x = adx::by_asset<4>(assets, p14, flags_of(all));
  ASSERT_TRUE(x.ok());
  EXPECT_EQ(x->outputs[0][0].size(), 1u);
  EXPECT_EQ(x->outputs[1][0].size(), 73u);
  EXPECT_EQ(x->outputs[2][0].size(), 13u);
}

TEST(AverageDirectionalJson, ReadTables) {
  using testing::TextRow;
  // ADX over 6 flat bars, period 3: every sum 0.
  const Hlc flat{Vec(6, 5.0), Vec(6, 5.0), Vec(6, 5.0)};
  const double p3[] = {3.0};
  auto a = adx::indicator(flat.views(), p3, {});
  ASSERT_TRUE(a.ok());
  const std::string m = "0.6666666666666666", im = "0.33333333333333337";
  const std::string dm = R"({"dmup":0.0,"dmdown":0.0,"multiplier":)" + m + R"(,"prev_high":5.0,"prev_low":5.0,"state":null})";
  const std::string atr = R"({"wilders_state":{"wilders":0.0,"multiplier":)" + m + R"(,"inv_multiplier":)" + im +
                          R"(,"state":null},"tr_state":{"prev_close":5.0}})";
  const std::string di = R"({"di_state":)" + dm + R"(,"atr_state":)" + atr + "}";
  const std::string avg = R"({"wilders":0.0,"multiplier":)" + m + R"(,"inv_multiplier":)" + im + R"(,"state":null})";
  const std::string text = R"({"dx_state":)" + di + R"(,"wilders_state":)" + avg + "}";
  EXPECT_EQ(json::write(a->state), text);
  const std::string half_avg = R"({"wilders":0.0,"multiplier":0.5,"inv_multiplier":0.5,"state":null})";
  const TextRow adx_rows[] = {
      {text, ""},
      {R"({"wilders_state":)" + avg + R"(,"x":[1,{"y":2}],"dx_state":)" + di + "}", ""},
      {"[" + di + "," + avg + "]", ""},
      {"[" + di + "]", "invalid length 1, expected struct State with 2 elements at line 1 column 274"},
      {R"({"dx_state":)" + di + R"(,"dx_state":)" + di + "}", "duplicate field `dx_state` at line 1 column 296"},
      {"{}", "missing field `dx_state` at line 1 column 2"},
      {"1", "invalid type: integer `1`, expected struct State at line 1 column 1"},
      {R"({"dx_state":)" + di + R"(,"wilders_state":)" + half_avg + "}",
       "invalid state: the weights of `wilders_state` differ from those of `dx_state` (one period for both) at line 1 column 368"},
  };
  testing::check_text_rows<adx::State>(adx_rows, text);

  // ADXR, period 3, over 7 bars: the warm-up put the ADX of bars 4 and 5 in
  // slots 0 and 1; bar 6 overwrote slot 0.
  const Hlc seven{Vec(7, 5.0), Vec(7, 5.0), Vec(7, 5.0)};
  auto w = adxr::indicator(seven.views(), p3, {});
  ASSERT_TRUE(w.ok());
  const std::string ring = R"({"vals":[0.0,0.0],"index":1,"capacity":2,"count":2,"prev_idx":0})";
  const std::string rtext = R"({"adx_state":)" + text + R"(,"buffer":)" + ring + "}";
  EXPECT_EQ(json::write(w->state), rtext);
  auto ring_of = [&](const std::string& b) { return R"({"adx_state":)" + text + R"(,"buffer":)" + b + "}"; };
  const TextRow adxr_rows[] = {
      {rtext, ""},
      {"[" + text + "," + ring + "]", ""},
      {"[" + text + "]", "invalid length 1, expected struct State with 2 elements at line 1 column 401"},
      {R"({"buffer":)" + ring + "}", "missing field `adx_state` at line 1 column 75"},
      {ring_of(R"({"vals":[0],"index":0,"capacity":2,"count":1,"prev_idx":0})"),
       "invalid state: `vals` holds 1 values, expected `capacity` 2 at line 1 column 480"},
      {ring_of(R"({"vals":[0.0,0.0],"index":1,"capacity":2,"count":1,"prev_idx":0})"),
       "invalid state: `buffer` holds 1 values, expected a full ring of `capacity` 2 at line 1 column 487"},
      {ring_of(R"({"vals":[0.0,0.0],"index":2,"capacity":2,"count":2,"prev_idx":0})"),
       "invalid state: `index` 2 is not below `capacity` 2 at line 1 column 486"},
      {ring_of(R"({"vals":[],"index":0,"capacity":0,"count":0,"prev_idx":0})"),
       "invalid state: `capacity` is 0, expected at least 1 at line 1 column 479"},
      {ring_of(R"({"vals":[0,0,0],"index":0,"capacity":3,"count":3,"prev_idx":2})"),
       "invalid state: `buffer` `capacity` 3 is not one less than the period of `adx_state` at line 1 column 485"},
  };
  testing::check_text_rows<adxr::State>(adxr_rows, rtext);

  // A NaN sum is written as null and reads back as NaN.
  Hlc b = bars(30, 3);
  b.high[10] = kNaN;
  auto n = adxr::indicator(b.views(), p3, {});
  ASSERT_TRUE(n.ok());
  const std::string nan_text = json::write(n->state);
  EXPECT_NE(nan_text.find("\"dmup\":null"), std::string::npos);
  auto back = json::read<adxr::State>(nan_text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), nan_text);
}

TEST(AverageDirectionalCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  const std::vector<std::vector<double>> mixed = {{5}, {14}, {2}, {30}, {2.9}, {14}, {7}, {40}};
  const std::vector<CrossCase> walks = {
      {"period 14", {14.0}, mixed},
      {"period 2", {2.0}, {{2}, {3}}},
      {"period 2.9", {2.9}, {{3}, {2}, {4}}},
      {"long period", {70.0}, {{70}, {69}, {3}}},
  };
  for (const CrossCase& c : walks) {
    // Independent random walks: high below low on about half the bars.
    check_cross_forms<AdxApi>(c);
    check_cross_forms<AdxrApi>(c);
    for (const bool nans : {false, true}) {
      CrossCase m = c;
      m.name += nans ? ", bars with NaN" : ", bars";
      m.make_inputs = [nans](std::size_t n, std::uint32_t seed, std::size_t) {
        return bar_inputs(n, seed, true, nans);
      };
      check_cross_forms<AdxApi>(m);
      check_cross_forms<AdxrApi>(m);
    }
  }
  check_cross_forms<AdxApi>({"period 1", {1.0}, {{1}, {2}, {5}}});
}

}  // namespace
}  // namespace ovira
