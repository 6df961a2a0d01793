// CVI and MASS: both against transcriptions of their definitions, the worked
// examples as tables, error kinds of every form, state texts and readers,
// the by-option layouts, and the generic cross-form check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/range_averages/cvi.hpp"
#include "indicators/range_averages/mass.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::same_bits;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTiny = 2.220446049250313080847263336181640625e-16;  // 2^-52
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// ------------------------------------------------------------ references

// The bar range as both indicators take it: at or below 2^-52 raised to
// 2^-52, NaN kept.
double range_of(double h, double l) {
  const double d = h - l;
  return std::isnan(d) ? d : (d > kTiny ? d : kTiny);
}

// CVI written out: an EMA of the range over the whole series, then each
// value against the EMA p bars earlier.
Vec ref_cvi(const Vec& h, const Vec& l, std::size_t p) {
  const double a = 2.0 / (static_cast<double>(p) + 1.0), inv = 1.0 - a;
  Vec ema{range_of(h[0], l[0])};
  for (std::size_t i = 1; i < h.size(); ++i) ema.push_back(std::fma(ema.back(), inv, range_of(h[i], l[i]) * a));
  Vec out;
  for (std::size_t t = 2 * p - 1; t < h.size(); ++t) out.push_back(((ema[t] - ema[t - p]) / ema[t - p]) * 100.0);
  return out;
}

// MASS written out: both averages with 0.2, the ratios from bar 16, their
// first sum added up, then the running sum.
Vec ref_mass(const Vec& h, const Vec& l, std::size_t p) {
  double e1 = range_of(h[0], l[0]), e2 = 0.0;
  Vec ratio(h.size(), 0.0), out;
  double sum = 0.0;
  for (std::size_t i = 1; i < h.size(); ++i) {
    e1 = std::fma(e1, 0.8, range_of(h[i], l[i]) * 0.2);
    if (i == 8) e2 = e1;
    if (i >= 8) e2 = std::fma(e2, 0.8, 0.2 * e1);
    if (i < 16) continue;
    const double q = e1 / e2;
    ratio[i] = std::isnan(q) ? q : (q > 0.0 ? q : 0.0);
    if (i < p + 16) {
      sum = sum + ratio[i];
      if (i == p + 15) out.push_back(sum);
    } else {
      sum = sum + (ratio[i] - ratio[i - p]);
      out.push_back(sum);
    }
  }
  return out;
}

// High and low as the core's input list.
struct Bars {
  Vec high, low;
  std::array<Series, 2> v;
  Bars(Vec h, Vec l) : high(std::move(h)), low(std::move(l)), v{Series(high), Series(low)} {}
  Bars(const Bars& o) : Bars(o.high, o.low) {}
  Inputs in() const { return v; }
};

// Bars of a walk: a range of about 1, with every 7th bar flat, every 11th
// inverted (low above high).
Bars market(std::size_t n, std::uint32_t seed) {
  const Vec c = testing::random_walk(n, seed);
  Vec h(n), l(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double half = 0.3 + 0.05 * static_cast<double>(i % 9);
    h[i] = c[i] + half;
    l[i] = c[i] - half;
    if (i % 7 == 3) l[i] = h[i];
    if (i % 11 == 5) std::swap(h[i], l[i]);
  }
  return Bars(h, l);
}

Vec cvi_values(const Bars& b, double period) {
  auto r = cvi::indicator(b.in(), Vec{period});
  EXPECT_TRUE(r.ok());
  return r ? Vec(r->outputs[0].begin(), r->outputs[0].end()) : Vec{};
}
Vec mass_values(const Bars& b, double period) {
  auto r = mass::indicator(b.in(), Vec{period});
  EXPECT_TRUE(r.ok());
  return r ? Vec(r->outputs[0].begin(), r->outputs[0].end()) : Vec{};
}

// ------------------------------------------------------------ definitions

TEST(RangeAveragesExamples, MatchTheDefinitions) {
  Bars nan_bar = market(120, 4);
  nan_bar.high[60] = kNaN;
  const Bars with_nan(nan_bar.high, nan_bar.low);
  struct Case {
    const char* name;
    Bars bars;
    double period;
    std::size_t p;
  };
  const Case cases[] = {
      {"market p10", market(200, 1), 10.0, 10}, {"market p1", market(60, 2), 1.0, 1},
      {"market p2.9", market(60, 3), 2.9, 2},   {"market p25", market(200, 5), 25.0, 25},
      {"nan bar p5", with_nan, 5.0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_bits(cvi_values(c.bars, c.period), ref_cvi(c.bars.high, c.bars.low, c.p)));
    EXPECT_TRUE(same_bits(mass_values(c.bars, c.period), ref_mass(c.bars.high, c.bars.low, c.p)));
  }
  // A NaN range makes the averages NaN for good: every later value is NaN.
  const Vec cv = cvi_values(with_nan, 5.0), ms = mass_values(with_nan, 5.0);
  EXPECT_FALSE(std::isnan(cv[60 - 10]));
  for (std::size_t b = 60; b < 120; ++b) EXPECT_TRUE(std::isnan(ms[b - 20])) << b;
  for (std::size_t b = 65; b < 120; ++b) EXPECT_TRUE(std::isnan(cv[b - 9])) << b;
}

TEST(CviExamples, Table) {
  struct Case {
    const char* name;
    Vec high, low;
    double period;
    Vec cvi;
  };
  const Vec flat(8, 5.0);
  const Case cases[] = {
      // Period 1: alpha 1, each value the one-bar change of the range.
      {"period 1", {3, 4, 6, 5}, {1, 1, 2, 1}, 1.0, {((3.0 - 2.0) / 2.0) * 100.0, ((4.0 - 3.0) / 3.0) * 100.0,
                                                     ((4.0 - 4.0) / 4.0) * 100.0}},
      // Period 3 (alpha 0.5) over ranges 2, 4, 8, 4, 2, 6: EMA 2, 3, 5.5,
      // 4.75, 3.375, 4.6875; exactly 2p bars give one value, bar 5 against
      // bar 2.
      {"2p bars", {3, 5, 10, 6, 4, 8}, {1, 1, 2, 2, 2, 2}, 3.0, {((4.6875 - 5.5) / 5.5) * 100.0}},
      // 2.5 runs as 2 (alpha 2/3) and needs 5 bars: bars 3 and 4 against
      // bars 1 and 2.
      {"period 2.5", {3, 5, 10, 6, 4}, {1, 1, 2, 2, 2}, 2.5, ref_cvi({3, 5, 10, 6, 4}, {1, 1, 2, 2, 2}, 2)},
      // Flat bars: every range is 2^-52, the EMA stays 2^-52, every value 0.
      {"flat", flat, flat, 3.0, {0, 0, 0}},
      // Inverted bars count as flat ones.
      {"inverted", {1, 1, 1, 1}, {2, 3, 4, 5}, 2.0, {0}},
      // A jump after flat bars: a large finite change, no infinity.
      {"flat then range", {5, 5, 6}, {5, 5, 5}, 1.0, {0, ((1.0 - kTiny) / kTiny) * 100.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(same_bits(cvi_values(Bars(c.high, c.low), c.period), c.cvi));
  }
}

TEST(MassExamples, Table) {
  const Bars m = market(60, 8);
  const Vec flat(20, 5.0);
  struct Case {
    const char* name;
    Vec high, low;
    double period;
    std::size_t values;
    double first;  // NaN: not checked
  };
  const Case cases[] = {
      // Constant ranges: both averages equal, every ratio 1, mass = p.
      {"constant p1", Vec(17, 3.0), Vec(17, 1.0), 1.0, 1, 1.0},
      {"constant p3", Vec(20, 3.0), Vec(20, 1.0), 3.0, 2, 3.0},
      // Flat and inverted bars: ranges of 2^-52, again ratios of 1.
      {"flat", flat, flat, 4.0, 1, 4.0},
      {"inverted", Vec(19, 1.0), Vec(19, 2.0), 2.0, 2, 2.0},
      // 2.9 runs as 2: 18 bars give one value.
      {"period 2.9", Vec(m.high.begin(), m.high.begin() + 18), Vec(m.low.begin(), m.low.begin() + 18), 2.9, 1, kNaN},
      {"p + 16 bars", Vec(m.high.begin(), m.high.begin() + 26), Vec(m.low.begin(), m.low.begin() + 26), 10.0, 1,
       kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec got = mass_values(Bars(c.high, c.low), c.period);
    ASSERT_EQ(got.size(), c.values);
    if (!std::isnan(c.first)) {
      EXPECT_EQ(got[0], c.first);
    }
    EXPECT_TRUE(same_bits(got, ref_mass(c.high, c.low, static_cast<std::size_t>(c.period))));
  }
  // The period sets the window, not the averages.
  auto a = mass::indicator(m.in(), Vec{5.0}), b = mass::indicator(m.in(), Vec{10.0});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->state.ema_state.ema, b->state.ema_state.ema);
  EXPECT_EQ(a->state.ema_signal, b->state.ema_signal);
}

// ------------------------------------------------------------ errors

// One call of a form over bars of a walk x (high x + 0.5, low x - 0.5): by
// asset with a second, long asset; by option under the sets (the last
// repeated up to four).
template <class Ns>
Result<int> call_form(testing::Form form, const Vec& x, const std::vector<Vec>& sets) {
  Vec h(x), l(x);
  for (std::size_t i = 0; i < x.size(); ++i) h[i] += 0.5, l[i] -= 0.5;
  const Bars b(h, l), other = market(400, 3);
  auto kind = [](const auto& r) { return r ? Result<int>(0) : Result<int>(r.error()); };
  switch (form) {
    case testing::Form::Whole:
      return kind(Ns::indicator(b.in(), sets[0]));
    case testing::Form::ByAsset: {
      const Inputs a[2] = {b.in(), other.in()};
      return kind(Ns::template by_asset<2>(a, sets[0]));
    }
    case testing::Form::ByOption: {
      std::vector<Options> o(sets.begin(), sets.end());
      while (o.size() < 4) o.push_back(sets.back());
      return kind(Ns::template by_option<4>(b.in(), o));
    }
  }
  return IndicatorError::InvalidInputs;
}
struct CviNs {
  static auto indicator(Inputs i, Options o) { return cvi::indicator(i, o); }
  template <std::size_t N>
  static auto by_asset(std::span<const Inputs> a, Options o) { return cvi::by_asset<N>(a, o, {}); }
  template <std::size_t N>
  static auto by_option(Inputs i, std::span<const Options> o) { return cvi::by_option<N>(i, o, {}); }
};
struct MassNs {
  static auto indicator(Inputs i, Options o) { return mass::indicator(i, o); }
  template <std::size_t N>
  static auto by_asset(std::span<const Inputs> a, Options o) { return mass::by_asset<N>(a, o, {}); }
  template <std::size_t N>
  static auto by_option(Inputs i, std::span<const Options> o) { return mass::by_option<N>(i, o, {}); }
};

TEST(RangeAveragesErrors, KindsInEveryForm) {
  using E = IndicatorError;
  constexpr auto kOk = testing::kOk;
  const auto cvi_call = call_form<CviNs>;
  const auto mass_call = call_form<MassNs>;
  const testing::ErrorRow rows[] = {
      {"cvi p10, 20 bars", cvi_call, 20, {{10}}, kOk, kOk, kOk},
      {"cvi p10, 19 bars", cvi_call, 19, {{10}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"cvi p1, 2 bars", cvi_call, 2, {{1}}, kOk, kOk, kOk},
      {"cvi p1, 1 bar", cvi_call, 1, {{1}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      // The requirement is the option doubled, then truncated: a fractional
      // part of one half or more asks for one bar more than 2p.
      {"cvi p2.5, 5 bars", cvi_call, 5, {{2.5}}, kOk, kOk, kOk},
      {"cvi p2.5, 4 bars", cvi_call, 4, {{2.5}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"cvi p1.5, 2 bars", cvi_call, 2, {{1.5}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"cvi p2.4, 4 bars", cvi_call, 4, {{2.4}}, kOk, kOk, kOk},
      {"cvi p2.4, 3 bars", cvi_call, 3, {{2.4}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"cvi by option p2 and p2.5, 4 bars", cvi_call, 4, {{2}, {2.5}}, kOk, kOk, E::NotEnoughData},
      // The whole input tests the option first, the batch forms the lengths:
      // 0.5 doubled needs one bar, so an empty input is NotEnoughData there.
      {"cvi p0.5, 0 bars", cvi_call, 0, {{0.5}}, E::InvalidOptions, E::NotEnoughData, E::NotEnoughData},
      {"cvi p0.75, 1 bar", cvi_call, 1, {{0.75}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      {"cvi p0.5, 20 bars", cvi_call, 20, {{0.5}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      {"cvi p0", cvi_call, 20, {{0}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      {"cvi p-3", cvi_call, 20, {{-3}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      {"cvi NaN", cvi_call, 20, {{kNaN}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      {"cvi 2^63", cvi_call, 20, {{9223372036854775808.0}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"cvi by option p0.5 and p10, 15 bars", cvi_call, 15, {{3}, {0.5}, {10}}, kOk, kOk, E::NotEnoughData},
      {"cvi by option p0.5 and p10, 20 bars", cvi_call, 20, {{3}, {0.5}, {10}}, kOk, kOk, E::InvalidOptions},
      {"mass p10, 26 bars", mass_call, 26, {{10}}, kOk, kOk, kOk},
      {"mass p10, 25 bars", mass_call, 25, {{10}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"mass p1, 17 bars", mass_call, 17, {{1}}, kOk, kOk, kOk},
      {"mass p2.9, 17 bars", mass_call, 17, {{2.9}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"mass p0.5, 16 bars", mass_call, 16, {{0.5}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      {"mass p0.5, 15 bars", mass_call, 15, {{0.5}}, E::InvalidOptions, E::NotEnoughData, E::NotEnoughData},
      {"mass NaN", mass_call, 30, {{kNaN}}, E::InvalidOptions, E::InvalidOptions, E::InvalidOptions},
      {"mass 1e20", mass_call, 30, {{1e20}}, E::NotEnoughData, E::NotEnoughData, E::NotEnoughData},
      {"mass by option p1 and p5, 20 bars", mass_call, 20, {{1}, {5}}, kOk, kOk, E::NotEnoughData},
  };
  testing::check_error_rows(rows);

  // Unequal lengths: InvalidInputs, unless high is too short.
  const Bars m = market(30, 2);
  const Bars uneven(m.high, Vec(m.low.begin(), m.low.end() - 1));
  const Bars uneven_short(Vec(m.high.begin(), m.high.begin() + 19), Vec(m.low.begin(), m.low.begin() + 18));
  struct Uneven {
    const Bars* bars;
    double period;
    IndicatorError kind;
  };
  const Uneven cases[] = {{&uneven, 2.0, E::InvalidInputs}, {&uneven_short, 10.0, E::NotEnoughData}};
  for (const Uneven& c : cases) {
    const Vec o{c.period};
    const Inputs assets[2] = {m.in(), c.bars->in()};
    const Vec one{1.0};  // a named vector: a span of a temporary would dangle
    const Options sets[2] = {one, o};
    EXPECT_EQ(cvi::indicator(c.bars->in(), o).error(), c.kind);
    EXPECT_EQ(cvi::by_asset<2>(assets, o, {}).error(), c.kind);
    EXPECT_EQ(cvi::by_option<2>(c.bars->in(), sets, {}).error(), c.kind);
    EXPECT_EQ(mass::indicator(c.bars->in(), Vec{1.0}).error(), E::InvalidInputs);
  }
  // The first failing asset decides.
  const Bars short_m(Vec(m.high.begin(), m.high.begin() + 10), Vec(m.low.begin(), m.low.begin() + 10));
  const Inputs short_first[4] = {m.in(), short_m.in(), uneven.in(), m.in()};
  const Inputs uneven_first[4] = {m.in(), uneven.in(), short_m.in(), m.in()};
  EXPECT_EQ(cvi::by_asset<4>(short_first, Vec{10.0}, {}).error(), E::NotEnoughData);
  EXPECT_EQ(mass::by_asset<4>(uneven_first, Vec{1.0}, {}).error(), E::InvalidInputs);

  // Empty or uneven chunks fail and change nothing.
  auto c = cvi::indicator(m.in(), Vec{3.0});
  auto s = mass::indicator(m.in(), Vec{3.0});
  ASSERT_TRUE(c.ok() && s.ok());
  const std::string cbefore = json::write(c->state), sbefore = json::write(s->state);
  const Bars empty(Vec{}, Vec{});
  EXPECT_EQ(cvi::batch(c->state, empty.in()).error(), E::NotEnoughData);
  EXPECT_EQ(cvi::batch(c->state, uneven.in()).error(), E::InvalidInputs);
  EXPECT_EQ(mass::batch(s->state, empty.in()).error(), E::NotEnoughData);
  EXPECT_EQ(mass::batch(s->state, uneven.in()).error(), E::InvalidInputs);
  EXPECT_EQ(json::write(c->state), cbefore);
  EXPECT_EQ(json::write(s->state), sbefore);
}

TEST(RangeAveragesErrors, MinData) {
  struct Case {
    double period;
    std::uint64_t cvi, mass;
  };
  const Case cases[] = {
      {10, 20, 26}, {2.5, 5, 18}, {2.4, 4, 18}, {1.5, 3, 17}, {1, 2, 17}, {0.75, 1, 16}, {0, 0, 16},
      {-1, 0, 16},  {kNaN, 0, 16}, {1e20, kMax, kMax}, {18446744073709551615.0, kMax, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cvi::min_data(Vec{c.period}), c.cvi) << c.period;
    EXPECT_EQ(mass::min_data(Vec{c.period}), c.mass) << c.period;
  }
}

// ------------------------------------------------------------ state texts

TEST(RangeAveragesJson, CviStateTextAndReaders) {
  // The "2p bars" example: ring [3.375, 4.6875, 4.75] after the step of bar 5.
  const Bars b({3, 5, 10, 6, 4, 8}, {1, 1, 2, 2, 2, 2});
  auto r = cvi::indicator(b.in(), Vec{3.0});
  ASSERT_TRUE(r.ok());
  const std::string ema = R"("ema_state":{"ema":4.6875,"inv_multiplier":0.5,"multiplier":0.5,"state":null})";
  const std::string text =
      R"({"buffer":{"vals":[3.375,4.6875,4.75],"index":2,"capacity":3,"count":3,"prev_idx":1},)" + ema + "}";
  EXPECT_EQ(json::write(r->state), text);
  auto buf = [&](const char* ring) { return std::string(R"({"buffer":)") + ring + "," + ema + "}"; };
  const testing::TextRow rows[] = {
      {text, ""},
      {R"({"x":[1],"ema_state":{"state":null,"multiplier":0.5,"inv_multiplier":0.5,"ema":4.6875},"buffer":{"vals":[3.375,4.6875,4.75],"index":2,"capacity":3,"count":3,"prev_idx":1}})",
       ""},
      {R"([{"vals":[3.375,4.6875,4.75],"index":2,"capacity":3,"count":3,"prev_idx":1},[4.6875,0.5,0.5,null]])", ""},
      {R"([{"vals":[3.375,4.6875,4.75],"index":2,"capacity":3,"count":3,"prev_idx":1}])",
       "invalid length 1, expected struct State with 2 elements at line 1 column 76"},
      {R"({"buffer":{"vals":[3.375,4.6875,4.75],"index":2,"capacity":3,"count":3,"prev_idx":1}})",
       "missing field `ema_state` at line 1 column 85"},
      {buf(R"({"vals":[1,2,3],"index":2,"capacity":3,"count":3,"prev_idx":1},"buffer":{"vals":[1,2,3],"index":2,"capacity":3,"count":3,"prev_idx":1})"),
       "duplicate field `buffer` at line 1 column 82"},
      {buf(R"({"vals":[3.375,4.6875],"index":2,"capacity":3,"count":3,"prev_idx":1})"),
       "invalid state: `vals` holds 2 values, expected `capacity` 3 at line 1 column 79"},
      {buf(R"({"vals":[],"index":0,"capacity":0,"count":0,"prev_idx":0})"),
       "invalid state: `capacity` is 0, expected at least 1 at line 1 column 67"},
      {buf(R"({"vals":[3.375,4.6875,4.75],"index":3,"capacity":3,"count":3,"prev_idx":1})"),
       "invalid state: `index` 3 is not below `capacity` 3 at line 1 column 84"},
      {buf(R"({"vals":[3.375,4.6875,4.75],"index":2,"capacity":3,"count":2,"prev_idx":1})"),
       "invalid state: `buffer.count` 2 is not `buffer.capacity` 3 at line 1 column 163"},
      {buf(R"({"vals":[3.375,4.6875,4.75],"index":2,"capacity":3,"count":3,"prev_idx":0})"),
       "invalid state: `buffer.prev_idx` 0 is not the slot before `buffer.index` 2 at line 1 column 163"},
  };
  testing::check_text_rows<cvi::State>(rows, text);
}

TEST(RangeAveragesJson, MassStateTextAndReaders) {
  // Constant ranges of 2 with period 1: averages 2, one ratio of 1.
  const Bars b(Vec(17, 3.0), Vec(17, 1.0));
  auto r = mass::indicator(b.in(), Vec{1.0});
  ASSERT_TRUE(r.ok());
  const std::string ring = R"("buffer":{"vals":[1.0],"index":0,"capacity":1,"count":1,"prev_idx":0})";
  const std::string ema = R"("ema_state":{"ema":2.0,"inv_multiplier":0.8,"multiplier":0.2,"state":null})";
  const std::string text = "{" + ring + "," + ema + R"(,"ema_signal":2.0,"sum":1.0})";
  EXPECT_EQ(json::write(r->state), text);
  const testing::TextRow rows[] = {
      {text, ""},
      {R"({"sum":1,"ema_signal":2,)" + ema + "," + ring + "}", ""},
      {R"([{"vals":[1.0],"index":0,"capacity":1,"count":1,"prev_idx":0},[2,0.8,0.2,null],2,1])", ""},
      {R"([{"vals":[1.0],"index":0,"capacity":1,"count":1,"prev_idx":0},[2,0.8,0.2,null],2])",
       "invalid length 3, expected struct State with 4 elements at line 1 column 81"},
      {"{" + ring + "," + ema + R"(,"ema_signal":2.0})", "missing field `sum` at line 1 column 163"},
      {"{" + ring + "," + ema + R"(,"sum":1.0})", "missing field `ema_signal` at line 1 column 156"},
      {"{" + ring + "," + ema + R"(,"ema_signal":2.0,"sum":1.0,"sum":1.0})",
       "duplicate field `sum` at line 1 column 179"},
      {"{" + ring + "," + ema + R"(,"ema_signal":"2","sum":1.0})", "invalid type: string \"2\", expected f64 at line 1 column 162"},
      {R"({"buffer":{"vals":[1.0,0.5],"index":0,"capacity":2,"count":1,"prev_idx":0},)" + ema +
           R"(,"ema_signal":2.0,"sum":1.0})",
       "invalid state: `buffer.count` 1 is not `buffer.capacity` 2 at line 1 column 177"},
  };
  testing::check_text_rows<mass::State>(rows, text);
  // null reads as NaN; NaN is written as null.
  auto nan = json::read<mass::State>("{" + ring + "," + ema + R"(,"ema_signal":null,"sum":1.0})");
  ASSERT_TRUE(nan.ok()) << nan.error();
  EXPECT_TRUE(std::isnan(nan.value().ema_signal));
  EXPECT_EQ(json::write(nan.value()), "{" + ring + "," + ema + R"(,"ema_signal":null,"sum":1.0})");
}

// ------------------------------------------------------------ batch layouts

TEST(RangeAveragesBatch, ByOptionLayouts) {
  // CVI periods 2 and 5 over 12 bars: 9 values (bars 3 to 11) and 3 (bars 9
  // to 11); MASS periods 25 and 5 over 100 bars: 60 values and 80.
  const Bars twelve = market(12, 6), hundred = market(100, 7);
  struct Case {
    const char* id;
    const Bars* bars;
    Vec periods;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {{"cvi", &twelve, {2, 5}, {9, 3}}, {"mass", &hundred, {25, 5}, {60, 80}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Options sets[2] = {Options(&c.periods[0], 1), Options(&c.periods[1], 1)};
    const bool is_cvi = std::string(c.id) == "cvi";
    std::vector<Vec> got;
    auto take = [&](const auto& r) {
      ASSERT_TRUE(r.ok());
      for (const auto& outs : r.value().outputs) got.emplace_back(outs[0].begin(), outs[0].end());
    };
    if (is_cvi)
      take(cvi::by_option<2>(c.bars->in(), sets, {}));
    else
      take(mass::by_option<2>(c.bars->in(), sets, {}));
    ASSERT_EQ(got.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      ASSERT_EQ(got[k].size(), c.sizes[k]);
      const Vec want = is_cvi ? cvi_values(*c.bars, c.periods[k]) : mass_values(*c.bars, c.periods[k]);
      EXPECT_TRUE(same_bits(got[k], want)) << k;
    }
  }
}

// ------------------------------------------------------------ all forms

// The by-asset lanes lay each ring out oldest first: states compare by their
// windows in age order.
template <class Forms>
struct AgedRing : Forms {
  static std::string state_key(const typename Forms::State& s) {
    return testing::ring_in_age_order(s, &Forms::State::buffer);
  }
};
OVIRA_CROSS_FORM_API(CviForms, ::ovira::cvi);
OVIRA_CROSS_FORM_API(MassForms, ::ovira::mass);
using CviApi = AgedRing<CviForms>;
using MassApi = AgedRing<MassForms>;

// Bars with flat, inverted and, by seed, NaN and infinite prices.
std::vector<Vec> rough_bars(std::size_t n, std::uint32_t seed, std::size_t) {
  const Bars b = market(n, seed);
  std::vector<Vec> hl = testing::non_finite_inputs(n, seed, 2);
  for (std::size_t i = 0; i < n; ++i) {
    // Keep the walks' NaN and infinities, take the ranges of the market.
    if (std::isfinite(hl[0][i])) hl[0][i] = b.high[i];
    if (std::isfinite(hl[1][i])) hl[1][i] = b.low[i];
  }
  return hl;
}

TEST(RangeAveragesCrossForm, Cvi) {
  using testing::CrossCase;
  std::vector<CrossCase> cases = {
      {"period 10", {10.0}, {{5}, {10}, {1}, {30}, {2.5}, {14}, {7}, {9}}},
      {"period 1", {1.0}, {{1}, {2}, {3}}},
      {"period 4, rough bars", {4.0}, {{4}, {11}, {2}, {1}}},
  };
  cases[2].make_inputs = rough_bars;
  for (const CrossCase& c : cases) testing::check_cross_forms<CviApi>(c);
}

TEST(RangeAveragesCrossForm, Mass) {
  using testing::CrossCase;
  std::vector<CrossCase> cases = {
      {"period 25", {25.0}, {{5}, {25}, {1}, {30}, {2.9}, {14}, {7}, {9}}},
      {"period 1", {1.0}, {{1}, {2}, {3}}},
      {"period 6, rough bars", {6.0}, {{6}, {3}, {11}, {1}}},
  };
  cases[2].make_inputs = rough_bars;
  for (const CrossCase& c : cases) testing::check_cross_forms<MassApi>(c);
}

}  // namespace
}  // namespace ovira
