// HMA and VWMA: worked examples and state texts, error kinds of every form,
// the batch layouts, the zero-volume windows of VWMA, state readers, and the
// generic cross-form check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/hull_volume/hma.hpp"
#include "indicators/hull_volume/vwma.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The by-asset lanes lay the ring of differences out oldest first: states
// compare by their rings in age order.
OVIRA_CROSS_FORM_API(HmaForms, ::ovira::hma);
struct HmaApi : HmaForms {
  static std::string state_key(const State& s) {
    State t = s;
    t.state.prev_diff.vals = s.state.prev_diff.to_vec();
    t.state.prev_diff.index = 0;
    t.state.prev_diff.prev_idx = 0;
    return json::write(t);
  }
};
OVIRA_CROSS_FORM_API(VwmaApi, ::ovira::vwma);

Vec ramp(std::size_t n) {
  Vec x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i + 1);
  return x;
}

// Outputs or the error kind, NaNs made canonical for comparison.
struct Got {
  bool ok = false;
  IndicatorError error = IndicatorError::InvalidInputs;
  Vec out;
  std::string state;
};

Vec canonical(const OutVec& o) {
  Vec v(o.begin(), o.end());
  for (double& e : v)
    if (std::isnan(e)) e = kNaN;
  return v;
}

Got run_hma(const Vec& x, double period) {
  const Series s(x);
  auto r = hma::indicator({&s, 1}, Vec{period}, {});
  if (!r) return {false, r.error(), {}, {}};
  return {true, {}, canonical(r->outputs[0]), json::write(r->state)};
}

Got run_vwma(const Vec& c, const Vec& v, double period) {
  const Series in[2] = {Series(c), Series(v)};
  auto r = vwma::indicator(in, Vec{period}, {});
  if (!r) return {false, r.error(), {}, {}};
  return {true, {}, canonical(r->outputs[0]), json::write(r->state)};
}

// A transcription of the HMA definition: the running sums in the order the
// definition gives, without the library's drivers, rings or lanes.
Vec ref_hma(const Vec& x, std::size_t p) {
  const std::size_t h = p / 2, s = static_cast<std::size_t>(std::sqrt(static_cast<double>(p)));
  const double P = static_cast<double>(p), H = static_cast<double>(h), S = static_cast<double>(s);
  double w1 = 0, s1 = 0, w2 = 0, s2 = 0;
  for (std::size_t i = 1; i <= p; ++i) {
    w1 = (static_cast<double>(i) * x[i - 1]) + w1;
    s1 = s1 + x[i - 1];
  }
  for (std::size_t i = 1; i <= h; ++i) {
    w2 = (static_cast<double>(i) * x[p - h + i - 1]) + w2;
    s2 = s2 + x[p - h + i - 1];
  }
  const double f1 = 2.0 / ((1.0 + P) * P), f2 = 2.0 / ((1.0 + H) * H), div = ((1.0 + S) * S) * 0.5;
  Vec diffs, out;
  double a = 0, b = 0;
  for (std::size_t t = p; t < x.size(); ++t) {
    w1 = (w1 - s1) + P * x[t];
    const double v1 = f1 * w1;
    w2 = (w2 - s2) + H * x[t];
    const double v2 = f2 * w2;
    const double d = (v2 + v2) - v1;
    s1 = (x[t] - x[t - p]) + s1;
    s2 = (x[t] - x[t - h]) + s2;
    diffs.push_back(d);
    const std::size_t k = t - p;
    if (k < s) {
      b = b + d;
      a = (a + S * d) - b;
      if (k == s - 1) b = b - diffs[0];
      continue;
    }
    const double a2 = a + S * d;
    out.push_back(a2 / div);
    a = a2 - (b + d);
    b = (b + d) - diffs[k - s + 1];
  }
  return out;
}

// ---------------------------------------------------------------- HMA

TEST(HullVolumeHma, ExamplesAndStateText) {
  struct Row {
    const char* name;
    Vec x;
    double period;
    Vec want;
  };
  const Row rows[] = {
      // F1 = 0.1 and F2 = 0.3333333333333333 miss the exact 7.
      {"1..7 p4", ramp(7), 4.0, {6.999999999999999}},
      {"1..10 p4", ramp(10), 4.0, {6.999999999999999, 7.999999999999999, 8.999999999999998, 9.999999999999998}},
      {"1..20 p9", ramp(20), 9.0, {13, 14, 15, 16, 17, 18, 19, 20}},
      {"p4.9 acts as p4", ramp(7), 4.9, {6.999999999999999}},
      // s = 1: the output is the bar's difference itself, 2 * x - WMA(2).
      {"p2", {3, 3, 3, 9}, 2.0, {2 * 9 - 7.0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Got g = run_hma(r.x, r.period);
    ASSERT_TRUE(g.ok) << static_cast<int>(g.error);
    EXPECT_TRUE(testing::same_bits(g.out, r.want));
  }
  EXPECT_EQ(run_hma(ramp(7), 4.0).state,
            R"({"state":{"prev_diff":{"vals":[7.333333333333332,6.333333333333332],"index":1,"capacity":2,)"
            R"("count":2,"prev_idx":0},"state1":{"sma_state":{"sum":22.0,"multiplier":0.25,"state":null},)"
            R"("weighted_sum":60.0,"period":4.0,"weights":0.1},"state2":{"sma_state":{"sum":13.0,"multiplier":0.5,)"
            R"("state":null},"weighted_sum":20.0,"period":2.0,"weights":0.3333333333333333},)"
            R"("weighted_sumsqrt":7.333333333333332,"weightssqrt":3.0,"periodsqrt":2.0,)"
            R"("sumsqrt":7.333333333333332},"real":[4.0,5.0,6.0,7.0],"period":4,"period2":2})");
  // s = 1 keeps the sums of the older differences at 0.
  const Vec w = testing::random_walk(40, 3);
  const Series s(w);
  for (double p : {2.0, 3.0}) {
    auto r = hma::indicator({&s, 1}, Vec{p}, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->state.state.weighted_sumsqrt, 0.0);
    EXPECT_EQ(r->state.state.sumsqrt, 0.0);
    EXPECT_EQ(r->state.state.weightssqrt, 1.0);
  }
}

TEST(HullVolumeHma, LongerSeriesMatchTheDefinition) {
  const Vec x = testing::random_walk(200, 9);
  for (std::size_t p : {2u, 3u, 4u, 5u, 9u, 16u, 17u, 50u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const Got g = run_hma(x, static_cast<double>(p));
    ASSERT_TRUE(g.ok);
    EXPECT_TRUE(testing::same_bits(g.out, ref_hma(x, p)));
  }
}

// By option: lanes join in order of their warm-up lengths and come back in
// option order.
TEST(HullVolumeHma, ByOptionLayouts) {
  const Vec x = ramp(20);
  const Series s(x);
  const Vec p4{4}, p9{9}, p16{16};
  {
    const Options sets[2] = {p4, p9};
    auto r = hma::by_option<2>({&s, 1}, sets, {});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(testing::same_bits(canonical(r->outputs[0][0]), run_hma(x, 4).out));
    EXPECT_TRUE(testing::same_bits(canonical(r->outputs[1][0]), Vec{13, 14, 15, 16, 17, 18, 19, 20}));
    EXPECT_EQ(r->outputs[0][0].size(), 14u);
  }
  {
    const Vec x24 = ramp(24);
    const Series s24(x24);
    const Options sets[2] = {p16, p4};
    auto r = hma::by_option<2>({&s24, 1}, sets, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->outputs[0][0].size(), 4u);
    EXPECT_EQ(r->outputs[1][0].size(), 18u);
    EXPECT_EQ(r->states[0].period, 16u);
    EXPECT_EQ(r->states[1].period2, 2u);
    // 20 bars are one short of p16's p + s + 1.
    EXPECT_EQ(hma::by_option<2>({&s, 1}, sets, {}).error(), IndicatorError::NotEnoughData);
  }
  // Sixteen warm-up lengths, sixteen segments.
  const Vec y = testing::random_walk(22, 4);
  const Series t(y);
  std::vector<Vec> vals;
  for (int p = 2; p <= 17; ++p) vals.push_back({static_cast<double>(p)});
  const std::vector<Options> sets(vals.begin(), vals.end());
  auto r = hma::by_option<16>({&t, 1}, sets, {});
  ASSERT_TRUE(r.ok());
  for (std::size_t k = 0; k < 16; ++k) {
    SCOPED_TRACE("set " + std::to_string(k));
    const Got g = run_hma(y, vals[k][0]);
    EXPECT_TRUE(testing::same_bits(canonical(r->outputs[k][0]), g.out));
    EXPECT_EQ(json::write(r->states[k]), g.state);
  }
}

// ---------------------------------------------------------------- VWMA

TEST(HullVolumeVwma, Examples) {
  struct Row {
    const char* name;
    Vec close, volume;
    double period;
    Vec want;
  };
  const Row rows[] = {
      {"1..4 p2", {1, 2, 3, 4}, {1, 1, 1, 1}, 2.0, {2.5, 3.5}},
      {"p+1 bars", {1, 2, 3, 4}, {1, 2, 3, 4}, 3.0, {29.0 / 9.0}},
      {"p1.9 is p1", {1, 2, 3}, {5, 6, 7}, 1.9, {2, 3}},
      // Negative volumes enter the sums unchanged.
      {"negative volume", {1, 2, 3}, {1, 2, -1}, 2.0, {1.0}},
      // A window whose volumes are all zero has no volume-weighted price.
      {"zero window", {5, 7, 9, 11}, {1, 1, 0, 0}, 2.0, {7.0, kNaN}},
      // Volumes that cancel exactly: a zero divisor, no price.
      {"cancelling volumes", {1, 2, 3}, {1, 1, -1}, 2.0, {kNaN}},
      // (1 - 1e16) + 1e16 rounds to a zero divisor.
      {"rounded to zero", {2, 3}, {1e16, 1}, 1.0, {kNaN}},
      // A NaN close stays in the sum for good; where the volume sum is zero
      // the output is NaN anyway.
      {"NaN close", {1, kNaN, 3, 4, 5}, {1, 1, 1, 1, 1}, 1.0, {kNaN, kNaN, kNaN, kNaN}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Got g = run_vwma(r.close, r.volume, r.period);
    ASSERT_TRUE(g.ok) << static_cast<int>(g.error);
    EXPECT_TRUE(testing::same_bits(g.out, r.want));
  }
  EXPECT_EQ(run_vwma({1, 2, 3, 4}, {1, 1, 1, 1}, 2.0).state,
            R"({"close":[3.0,4.0],"volume":[1.0,1.0],"state":{"sum":7.0,"vol_sum":2.0,"state":null},"period":2})");
}

// The whole run takes two bars at a time (one division for both): every
// value and the final sums have the bits of the bar-by-bar update, with zero
// volumes entering at even and odd bars, in runs shorter and longer than the
// window, on series of odd and even lengths.
TEST(HullVolumeVwma, PairedRunKeepsTheBarByBarBits) {
  for (const std::size_t n : {std::size_t{4}, std::size_t{5}, std::size_t{64}, std::size_t{65},
                              std::size_t{10007}}) {
    for (const std::size_t p : {std::size_t{1}, std::size_t{3}, std::size_t{4}}) {
      if (n < p + 1) continue;
      Vec close = testing::random_walk(n, 3), volume = testing::random_walk(n, 4);
      for (std::size_t i = 5; i + 6 < n; i += 23)
        for (std::size_t k = 0; k < (i % 3) * 3 + 1; ++k) volume[i + k] = 0.0;  // runs of 1, 4, 7 zeros
      for (std::size_t i = 40; i < n; i += 1000) volume[i] = -volume[i - 1];      // sums that cancel
      const Series c(close), v(volume);
      const Series in[2] = {c, v};
      auto r = vwma::indicator(in, Vec{static_cast<double>(p)}, {});
      ASSERT_TRUE(r.ok());
      vwma::SimdState<1> s;
      const vwma::State w = vwma::State::warm_up(c, v, p);
      s.sum = w.sum;
      s.vol_sum = w.vol_sum;
      s.period = static_cast<double>(p);
      std::size_t run = 0;
      while (run < p && volume[p - 1 - run] == 0.0) ++run;
      s.zero_run = static_cast<double>(run);
      Vec want;
      for (std::size_t i = p; i < n; ++i) want.push_back(s.update(close[i], volume[i], close[i - p], volume[i - p]));
      EXPECT_TRUE(testing::same_bits(r->outputs[0].view(), want)) << n << " " << p;
      EXPECT_TRUE(testing::same(r->state.state.sum, s.sum) && testing::same(r->state.state.vol_sum, s.vol_sum));
    }
  }
}

// Once a stretch of zero volumes fills the window, both sums are exactly zero:
// everything after the stretch equals a fresh run that starts with it, in
// every form and wherever a continuation splits the input.
TEST(HullVolumeVwma, ZeroVolumeWindowsResetTheSums) {
  constexpr std::size_t p = 4;
  // Volumes with fractional parts: their running sum leaves residue.
  Vec close = testing::random_walk(60, 5), volume = testing::random_walk(60, 6);
  for (std::size_t i = 20; i < 20 + p + 3; ++i) volume[i] = 0.0;  // bars 20 .. 26
  const Series c(close), v(volume);
  const Series in[2] = {c, v};
  auto whole = vwma::indicator(in, Vec{p}, {});
  ASSERT_TRUE(whole.ok());
  const Vec out = canonical(whole->outputs[0]);  // value k belongs to bar k + p

  // Bars 23 .. 26 have all-zero windows.
  for (std::size_t b = 23; b <= 26; ++b) EXPECT_TRUE(std::isnan(out[b - p])) << "bar " << b;
  EXPECT_FALSE(std::isnan(out[22 - p]));
  // A fresh run from bar 23 - p + 1 = 20 (its first window all zero).
  const Series c2 = c.subspan(20), v2 = v.subspan(20);
  const Series in2[2] = {c2, v2};
  auto fresh = vwma::indicator(in2, Vec{p}, {});
  ASSERT_TRUE(fresh.ok());
  const Vec tail = canonical(fresh->outputs[0]);
  EXPECT_TRUE(testing::same_bits(Vec(out.end() - static_cast<std::ptrdiff_t>(tail.size()), out.end()), tail));
  EXPECT_EQ(json::write(whole->state), json::write(fresh->state));

  // The state at the end of the stretch holds exact zeros.
  const Series c3 = c.first(25), v3 = v.first(25);
  const Series in3[2] = {c3, v3};
  auto mid = vwma::indicator(in3, Vec{p}, {});
  ASSERT_TRUE(mid.ok());
  EXPECT_EQ(json::write(mid->state.state), R"({"sum":0.0,"vol_sum":0.0,"state":null})");
  // Continued bar by bar from there, the same values.
  Vec cont;
  for (std::size_t b = 25; b < 60; ++b) {
    const Series cb = c.subspan(b, 1), vb = v.subspan(b, 1);
    const Series inb[2] = {cb, vb};
    auto r = vwma::batch(mid->state, inb, {});
    ASSERT_TRUE(r.ok());
    cont.push_back(canonical(r.value()[0])[0]);
  }
  EXPECT_TRUE(testing::same_bits(cont, Vec(out.begin() + (25 - p), out.end())));
  // The lanes of both batch forms likewise.
  const Inputs assets[2] = {in, in2};
  auto ba = vwma::by_asset<2>(assets, Vec{p}, {});
  ASSERT_TRUE(ba.ok());
  EXPECT_TRUE(testing::same_bits(canonical(ba->outputs[0][0]), out));
  EXPECT_TRUE(testing::same_bits(canonical(ba->outputs[1][0]), tail));
  const Vec p3{3}, p4{p};
  const Options sets[2] = {p3, p4};
  auto bo = vwma::by_option<2>(in, sets, {});
  ASSERT_TRUE(bo.ok());
  EXPECT_TRUE(testing::same_bits(canonical(bo->outputs[1][0]), out));
  EXPECT_TRUE(testing::same_bits(canonical(bo->outputs[0][0]), run_vwma(close, volume, 3).out));

  // A NaN sum is never turned into a number by the reset: a NaN volume or a
  // NaN close before the stretch leaves every later output NaN.
  for (int which = 0; which < 2; ++which) {
    Vec cn = close, vn = volume;
    (which ? cn : vn)[10] = kNaN;
    const Got g = run_vwma(cn, vn, static_cast<double>(p));
    for (std::size_t k = 10 - p; k < g.out.size(); ++k) EXPECT_TRUE(std::isnan(g.out[k])) << which << " output " << k;
  }
}

// ---------------------------------------------------------------- errors

enum class Form { Whole, ByAsset, ByOption };

// One call of a form on n bars: by asset two assets (the short one and a
// long one), by option the given sets padded to four.
template <class Api>
IndicatorError call(Form form, std::size_t n, std::size_t volume_n, const std::vector<Vec>& sets) {
  constexpr auto OK = static_cast<IndicatorError>(255);
  std::vector<Vec> data = {testing::random_walk(n, 1)};
  if (Api::kInputs == 2) data.push_back(Vec(volume_n, 2.0));
  std::vector<Vec> big = {testing::random_walk(400, 2)};
  if (Api::kInputs == 2) big.push_back(Vec(400, 3.0));
  const std::vector<Series> a(data.begin(), data.end()), b(big.begin(), big.end());
  switch (form) {
    case Form::Whole: {
      auto r = Api::indicator(a, sets[0], {});
      return r ? OK : r.error();
    }
    case Form::ByAsset: {
      const Inputs assets[2] = {a, b};
      auto r = Api::template by_asset<2>(assets, sets[0], {});
      return r ? OK : r.error();
    }
    case Form::ByOption: {
      std::vector<Options> o(sets.begin(), sets.end());
      while (o.size() < 4) o.push_back(sets.back());
      auto r = Api::template by_option<4>(a, o, {});
      return r ? OK : r.error();
    }
  }
  return OK;
}

TEST(HullVolumeErrors, KindsOfEveryForm) {
  constexpr auto OK = static_cast<IndicatorError>(255);
  constexpr auto NED = IndicatorError::NotEnoughData, IO = IndicatorError::InvalidOptions,
                 II = IndicatorError::InvalidInputs;
  struct Row {
    const char* name;
    std::function<IndicatorError(Form, std::size_t, std::size_t, const std::vector<Vec>&)> call;
    std::size_t len, volume_len;
    std::vector<Vec> sets;
    IndicatorError whole, by_asset, by_option;
  };
  const Row rows[] = {
      // HMA: p + s + 1 bars; the whole-input run tests the period first,
      // the batch forms the lengths.
      {"hma p4 len 7", call<HmaApi>, 7, 0, {{4}}, OK, OK, OK},
      {"hma p4 len 6", call<HmaApi>, 6, 0, {{4}}, NED, NED, NED},
      {"hma p9 len 13", call<HmaApi>, 13, 0, {{9}}, OK, OK, OK},
      // A half period of 0 (period 1): every output would be NaN.
      {"hma p1", call<HmaApi>, 50, 0, {{1}}, IO, IO, IO},
      {"hma p1.9", call<HmaApi>, 50, 0, {{1.9}}, IO, IO, IO},
      {"hma p2 len 4", call<HmaApi>, 4, 0, {{2}}, OK, OK, OK},
      {"hma 0.99 empty", call<HmaApi>, 0, 0, {{0.99}}, IO, NED, NED},
      {"hma -3", call<HmaApi>, 50, 0, {{-3}}, IO, IO, IO},
      {"hma NaN", call<HmaApi>, 0, 0, {{kNaN}}, IO, IO, IO},
      {"hma 1e20", call<HmaApi>, 50, 0, {{1e20}}, NED, NED, NED},
      {"hma sets 4,0.5", call<HmaApi>, 50, 0, {{4}, {0.5}}, OK, OK, IO},
      {"hma sets 16,0.5 short", call<HmaApi>, 20, 0, {{16}, {0.5}}, NED, NED, NED},
      // VWMA: p + 1 closes; only the close length meets the requirement.
      {"vwma p20 len 21", call<VwmaApi>, 21, 21, {{20}}, OK, OK, OK},
      {"vwma p20 len 20", call<VwmaApi>, 20, 20, {{20}}, NED, NED, NED},
      {"vwma 0.5", call<VwmaApi>, 5, 5, {{0.5}}, IO, IO, IO},
      {"vwma 0.5 empty", call<VwmaApi>, 0, 0, {{0.5}}, IO, NED, NED},
      {"vwma NaN", call<VwmaApi>, 5, 5, {{kNaN}}, IO, IO, IO},
      {"vwma 1e20", call<VwmaApi>, 50, 50, {{1e20}}, NED, NED, NED},
      {"vwma p10 5 closes 3 volumes", call<VwmaApi>, 5, 3, {{10}}, NED, NED, NED},
      {"vwma p3 5 closes 3 volumes", call<VwmaApi>, 5, 3, {{3}}, II, II, II},
      {"vwma sets 0.5,3 len 3", call<VwmaApi>, 3, 3, {{3}, {0.5}}, NED, NED, NED},
      {"vwma sets 3,0.5 len 4", call<VwmaApi>, 4, 4, {{3}, {0.5}}, OK, OK, IO},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(Form::Whole, r.len, r.volume_len, r.sets), r.whole);
    EXPECT_EQ(r.call(Form::ByAsset, r.len, r.volume_len, r.sets), r.by_asset);
    EXPECT_EQ(r.call(Form::ByOption, r.len, r.volume_len, r.sets), r.by_option);
  }
}

TEST(HullVolumeErrors, ContinuationAndMinData) {
  const Vec x = testing::random_walk(30, 2), vol(30, 1.5);
  const Series s(x), v(vol), none;
  auto h = hma::indicator({&s, 1}, Vec{4.0}, {});
  const Series in[2] = {s, v};
  auto w = vwma::indicator(in, Vec{4.0}, {});
  ASSERT_TRUE(h.ok() && w.ok());
  const std::string hb = json::write(h->state), wb = json::write(w->state);
  EXPECT_EQ(hma::batch(h->state, {&none, 1}, {}).error(), IndicatorError::NotEnoughData);
  const Series empty2[2] = {none, none}, ragged[2] = {s.first(3), v.first(2)};
  EXPECT_EQ(vwma::batch(w->state, empty2, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(vwma::batch(w->state, ragged, {}).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(json::write(h->state), hb);
  EXPECT_EQ(json::write(w->state), wb);

  struct Row {
    double period;
    std::uint64_t hma, vwma;
  };
  const Row rows[] = {{4, 7, 5}, {9, 13, 10}, {4.9, 7, 5}, {20, 25, 21}, {1, 3, 2}, {0.5, 1, 1}, {kNaN, 1, 1},
                      {-3, 1, 1}, {kInf, kCountMax, kCountMax}, {1e300, kCountMax, kCountMax}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.period);
    EXPECT_EQ(hma::min_data(Vec{r.period}), r.hma);
    EXPECT_EQ(vwma::min_data(Vec{r.period}), r.vwma);
  }
  EXPECT_EQ(hma::min_data(Vec{4.0, 99.0}), 7u);
  // A period within 2^32 of 2^64: p + s + 1 saturates.
  EXPECT_EQ(hma::min_data(Vec{18446744073709549568.0}), kCountMax);
}

// ---------------------------------------------------------------- state texts

TEST(HullVolumeJson, ReadersCheckTheContinuationsInvariants) {
  const std::string hma4 = run_hma(ramp(7), 4.0).state;
  const std::string vwma2 = run_vwma({1, 2, 3, 4}, {1, 1, 1, 1}, 2.0).state;
  const auto swap = [](std::string t, const std::string& from, const std::string& to) {
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  struct Row {
    const char* name;
    std::string text;
    std::string error;  // empty: reads and writes back the same text
  };
  const std::string ring = R"("prev_diff":{"vals":[7.333333333333332,6.333333333333332],"index":1,"capacity":2,"count":2,"prev_idx":0})";
  const Row hma_rows[] = {
      {"as written", hma4, ""},
      {"unknown key", swap(hma4, R"("period2":2)", R"("period2":2,"extra":[1])"), ""},
      {"period as float", swap(hma4, R"("period":4,)", R"("period":4.0,)"), "invalid type"},
      {"short real", swap(hma4, "[4.0,5.0,6.0,7.0]", "[5.0,6.0,7.0]"), "`real` holds 3 values"},
      {"period2", swap(hma4, R"("period2":2)", R"("period2":1)"), "`period2` is 1"},
      {"inner period", swap(hma4, R"("weighted_sum":60.0,"period":4.0)", R"("weighted_sum":60.0,"period":5.0)"),
       "`state.state1.period`"},
      {"ring capacity", swap(hma4, ring, R"("prev_diff":{"vals":[7.0],"index":0,"capacity":1,"count":1,"prev_idx":0})"),
       "`state.prev_diff` must be a full ring of 2"},
      {"ring index", swap(hma4, R"("index":1,"capacity":2)", R"("index":2,"capacity":2)"), "index"},
      {"ring vals", swap(hma4, "[7.333333333333332,6.333333333333332]", "[7.0]"), "vals"},
      {"period 1", R"({"state":{"prev_diff":{"vals":[0.0],"index":0,"capacity":1,"count":1,"prev_idx":0},)"
                   R"("state1":[[1.0,1.0,null],1.0,1.0,1.0],"state2":[[0.0,0.0,null],0.0,0.0,0.0],)"
                   R"("weighted_sumsqrt":0.0,"weightssqrt":1.0,"periodsqrt":1.0,"sumsqrt":0.0},)"
                   R"("real":[1.0],"period":1,"period2":0})",
       "`period` is 1, expected at least 2"},
      {"empty array", "[]", "invalid length 0, expected struct IndicatorState with 4 elements"},
      {"short inner array", swap(hma4, hma4.substr(9, hma4.find(R"(,"real")") - 9), "[]"),
       "expected struct State with 7 elements"},
  };
  for (const Row& r : hma_rows) {
    SCOPED_TRACE(r.name);
    testing::expect_read(json::read<hma::IndicatorState>(r.text), r.error.empty() ? nullptr : r.error.c_str(),
                         hma4.c_str());
  }
  const Row vwma_rows[] = {
      {"as written", vwma2, ""},
      {"keys reordered", R"({"period":2,"state":{"state":null,"vol_sum":2.0,"sum":7.0},"volume":[1.0,1.0],"close":[3,4],"x":0})",
       ""},
      {"array form", R"([[3.0,4.0],[1.0,1.0],[7.0,2.0,null],2])", ""},
      {"inner array, outer object", swap(vwma2, R"({"sum":7.0,"vol_sum":2.0,"state":null})", "[7,2,null]"), ""},
      {"marker not null", swap(vwma2, R"("state":null)", R"("state":0)"), "invalid type"},
      {"close too long", swap(vwma2, "[3.0,4.0]", "[2.0,3.0,4.0]"), "`close` holds 3 values"},
      {"volume too short", swap(vwma2, "[1.0,1.0]", "[1.0]"), "`volume` holds 1 values"},
      {"period 0", R"([[],[],[0.0,0.0,null],0])", "`period` is 0"},
      {"inner array of two", R"([[3.0,4.0],[1.0,1.0],[7.0,2.0],2])", "expected struct State with 3 elements"},
  };
  for (const Row& r : vwma_rows) {
    SCOPED_TRACE(r.name);
    testing::expect_read(json::read<vwma::IndicatorState>(r.text), r.error.empty() ? nullptr : r.error.c_str(),
                         vwma2.c_str());
  }
}

// ---------------------------------------------------------------- cross-form

TEST(HullVolumeCrossForm, Hma) {
  using testing::CrossCase;
  const std::vector<CrossCase> cases = {
      {"period 16", {16.0}, {{5}, {16}, {2}, {30}, {4.9}, {16}, {9}, {3}}},
      {"period 2", {2.0}, {{2}, {3}}},
      {"period 3.5", {3.5}, {{3}, {2}, {4}}},
      {"long period", {60.0}, {{60}, {59}, {4}}},
  };
  for (const CrossCase& c : cases) testing::check_cross_forms<HmaApi>(c);
}

// Volumes with zero stretches (some as long as the window, some shorter),
// small fractional volumes that leave rounding residue, and now and then a
// NaN or infinite value.
std::vector<Vec> market(std::size_t n, std::uint32_t seed, std::size_t) {
  Vec close = testing::random_walk(n, seed), volume(n);
  for (std::size_t i = 0; i < n; ++i) {
    volume[i] = 0.1 * static_cast<double>((i * 7 + seed) % 11 + 1);
    if ((i / 9 + seed) % 4 == 0) volume[i] = 0.0;
  }
  if (seed % 3 == 0 && n > 150) close[150] = kNaN;
  if (seed % 5 == 0 && n > 100) volume[100] = kInf;
  return {close, volume};
}

TEST(HullVolumeCrossForm, Vwma) {
  using testing::CrossCase;
  std::vector<CrossCase> cases = {
      {"period 14", {14.0}, {{5}, {14}, {1}, {30}, {2.9}, {14}, {7}, {9}}},
      {"period 9, zero stretches", {9.0}, {{9}, {3}, {8}, {10}, {1}}},
      {"period 1, zero stretches", {1.0}, {{1}, {2}, {9}}},
  };
  cases[1].make_inputs = market;
  cases[2].make_inputs = market;
  for (const CrossCase& c : cases) testing::check_cross_forms<VwmaApi>(c);
}

}  // namespace
}  // namespace ovira
