// SMA envelope, MD and STDDEV: worked examples in every form, the flat-series
// cases, NaN handling, option and length errors, the JSON forms, the lane
// forms of the states, and the generic cross-form check.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "indicators/dispersion/md.hpp"
#include "indicators/dispersion/smaenvelope.hpp"
#include "indicators/dispersion/stddev.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::mixed_magnitudes;
using testing::One;
using testing::same;
using testing::same_bits;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr bool kSma[] = {true};

// ============================================================ STDDEV

struct StddevCase {
  const char* name;
  Vec x;
  double period;
  Vec stddev, sma;  // expected, bit for bit
  double sum, sum_sq;
};

const std::vector<StddevCase>& stddev_cases() {
  static const std::vector<StddevCase> cases = {
      // The running sums carry each step's rounding.
      {"ramp p3", {1, 2, 3, 4, 5, 6}, 3,
       {0.8164965809277257, 0.8164965809277255, 0.8164965809277251}, {3, 4, 5}, 15, 77},
      {"ramp p2", {1, 2, 3, 4, 5, 6}, 2, {0.5, 0.5, 0.5, 0.5}, {2.5, 3.5, 4.5, 5.5}, 11, 61},
      // A flat window: the variance is exactly 0 and floored.
      {"flat 1.0 p2", {1, 1, 1, 1, 1}, 2, {kEps, kEps, kEps}, {1, 1, 1}, 2, 2},
      // 1/5 rounds, leaving a small positive variance that is reported.
      {"flat 1.0 p5", {1, 1, 1, 1, 1, 1, 1}, 5, {7.450580596923828e-09, 7.450580596923828e-09},
       {1, 1}, 5, 5},
      // Rounding makes the variance slightly negative: no root, floored.
      {"flat 0.1 p3", {0.1, 0.1, 0.1, 0.1}, 3, {kEps}, {0.1}, 0.30000000000000004, 0.030000000000000006},
      {"zeros p3", {0, 0, 0, 0, 0}, 3, {kEps, kEps}, {0, 0}, 0, 0},
      // p + 1 values: one output, the window x[1] .. x[p]. 2.9 runs as 2.
      {"p+1 values, period 2.9", {5, 1, 3}, 2.9, {1}, {2}, 4, 10},
  };
  return cases;
}

void expect_stddev_case(const StddevCase& c, const std::vector<OutVec>& outs, const stddev::IndicatorState& st,
                        bool with_sma) {
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_TRUE(same_bits(outs[0].view(), c.stddev));
  if (with_sma)
    EXPECT_TRUE(same_bits(outs[1].view(), c.sma));
  else
    EXPECT_TRUE(outs[1].empty());
  const std::size_t p = static_cast<std::size_t>(c.period);
  EXPECT_EQ(st.period, p);
  EXPECT_EQ(st.real, Vec(c.x.end() - static_cast<std::ptrdiff_t>(p), c.x.end()));
  EXPECT_TRUE(same(st.state.sma_state.sum, c.sum)) << st.state.sma_state.sum;
  EXPECT_TRUE(same(st.state.sum_sq, c.sum_sq)) << st.state.sum_sq;
  EXPECT_TRUE(same(st.state.sma_state.multiplier, 1.0 / static_cast<double>(p)));
}

TEST(DispersionStddev, WorkedExamplesInEveryForm) {
  for (const StddevCase& c : stddev_cases()) {
    SCOPED_TRACE(c.name);
    const One s(c.x);
    const Vec opt{c.period};
    for (const bool with_sma : {false, true}) {
      const Flags flags = with_sma ? Flags(kSma) : Flags();
      auto whole = stddev::indicator(s.in(), opt, flags);
      ASSERT_TRUE(whole.ok());
      expect_stddev_case(c, whole->outputs, whole->state, with_sma);

      // By asset: four copies.
      const std::array<Inputs, 4> assets{s.in(), s.in(), s.in(), s.in()};
      auto ba = stddev::by_asset<4>(assets, opt, flags);
      ASSERT_TRUE(ba.ok());
      for (std::size_t k = 0; k < 4; ++k) expect_stddev_case(c, ba->outputs[k], ba->states[k], with_sma);

      // By option: the same period twice, next to a period of 1.
      const Vec one{1.0};
      const std::array<Options, 4> sets{Options(opt), Options(one), Options(opt), Options(one)};
      auto bo = stddev::by_option<4>(s.in(), sets, flags);
      ASSERT_TRUE(bo.ok());
      expect_stddev_case(c, bo->outputs[0], bo->states[0], with_sma);
      expect_stddev_case(c, bo->outputs[2], bo->states[2], with_sma);
    }
  }
}

// STDDEV as defined, written out: left-to-right warm-up sums (squares fused
// into the running sum), then per bar the window sum, the mean, the sum of
// squares with the leaving square rounded and the entering one fused, the
// fused variance, its root floored at 2^-52 (NaN kept).
struct StddevRef {
  Vec stddev, sma;
};
StddevRef stddev_reference(const Vec& x, std::size_t p) {
  double sum = 0.0, sq = 0.0;
  for (std::size_t i = 0; i < p; ++i) {
    sum = sum + x[i];
    sq = std::fma(x[i], x[i], sq);
  }
  const double m = 1.0 / static_cast<double>(p);
  StddevRef r;
  for (std::size_t k = 0; k + p < x.size(); ++k) {
    const double e = x[k + p], l = x[k];
    sum = sum + (e - l);
    const double mean = m * sum;
    sq = sq + std::fma(e, e, -(l * l));
    const double var = std::fma(sq, m, -(mean * mean));
    const double sd = std::sqrt(var);
    r.stddev.push_back(std::isnan(var) ? var : (sd > kEps ? sd : kEps));
    r.sma.push_back(mean);
  }
  return r;
}

TEST(DispersionStddev, MatchesTheDefinitionOnRoughData) {
  const Vec x = mixed_magnitudes(300, 21);
  const One s(x);
  for (const std::size_t p : {1u, 2u, 3u, 7u, 20u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const StddevRef want = stddev_reference(x, p);
    auto r = stddev::indicator(s.in(), Vec{static_cast<double>(p)}, kSma);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(r->outputs[0].view(), want.stddev));
    EXPECT_TRUE(same_bits(r->outputs[1].view(), want.sma));
  }
}

TEST(DispersionStddev, ByOptionRunsEachPeriodOnTheSharedInput) {
  // The two ramp cases in one call: periods 3 and 2 over 1..6.
  const One s({1, 2, 3, 4, 5, 6});
  const Vec p3{3}, p2{2};
  const std::array<Options, 2> sets{Options(p3), Options(p2)};
  auto r = stddev::by_option<2>(s.in(), sets, kSma);
  ASSERT_TRUE(r.ok());
  expect_stddev_case(stddev_cases()[0], r->outputs[0], r->states[0], true);
  expect_stddev_case(stddev_cases()[1], r->outputs[1], r->states[1], true);
}

TEST(DispersionStddev, OptionalOutputFlags) {
  const One s({1, 2, 3, 4, 5, 6});
  const Vec opt{3};
  const bool f[] = {false}, t[] = {true}, tf[] = {true, false};
  const struct {
    Flags flags;
    bool with_sma;
  } rows[] = {{Flags(), false}, {Flags(f, 0), false}, {Flags(f), false}, {Flags(t), true}, {Flags(tf), true}};
  for (const auto& row : rows) {
    auto r = stddev::indicator(s.in(), opt, row.flags);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->outputs[1].size(), row.with_sma ? 3u : 0u);
  }
}

TEST(DispersionStddev, NanStaysNanAndStaysInTheSums) {
  // A NaN or an infinity enters the running sums: the deviation is NaN from
  // the bar it enters on, also after it has left the window (never 2^-52).
  const struct {
    const char* name;
    double bad;
  } rows[] = {{"NaN", kNaN}, {"+inf", kInf}, {"-inf", -kInf}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Vec x = testing::random_walk(40, 3);
    x[20] = row.bad;
    const One s(x);
    const Vec opt{5};
    auto whole = stddev::indicator(s.in(), opt, kSma);
    ASSERT_TRUE(whole.ok());
    const OutVec& dev = whole->outputs[0];
    for (std::size_t i = 0; i < dev.size(); ++i) {
      const std::size_t bar = i + 5;
      if (bar < 20)
        EXPECT_TRUE(std::isfinite(dev[i]) && dev[i] > kEps) << bar;
      else
        EXPECT_TRUE(std::isnan(dev[i])) << "bar " << bar << ": " << dev[i];
    }
    // In lanes: the poisoned asset next to a clean one, which is unaffected.
    const One clean(testing::random_walk(40, 4));
    const std::array<Inputs, 2> assets{s.in(), clean.in()};
    auto ba = stddev::by_asset<2>(assets, opt, kSma);
    ASSERT_TRUE(ba.ok());
    EXPECT_TRUE(same_bits(ba->outputs[0][0].view(), dev.view()));
    auto alone = stddev::indicator(clean.in(), opt, kSma);
    ASSERT_TRUE(alone.ok());
    EXPECT_TRUE(same_bits(ba->outputs[1][0].view(), alone->outputs[0].view()));
  }
}

TEST(DispersionStddev, FloorOfTheStep) {
  // floored_root on one lane and on lanes alike.
  const double var[] = {4.0, kEps * kEps, 0.0, -0.0, -1e-18, kNaN, kInf, -kInf};
  const double want[] = {2.0, kEps, kEps, kEps, kEps, kNaN, kInf, kEps};
  Lanes<8> v = Lanes<8>::load(var);
  const Lanes<8> r = stddev::floored_root(v);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(same(stddev::floored_root(var[i]), want[i]) || (std::isnan(want[i]) && std::isnan(r.get(i))))
        << var[i];
    EXPECT_TRUE(same(r.get(i), stddev::floored_root(var[i]))) << var[i];
  }
}

// ============================================================ Option and length errors

// The kind each form reports, for one indicator.
struct ErrorRow {
  const char* name;
  Vec x;
  Vec options;
  IndicatorError whole;  // options first, then the length
  IndicatorError batch;  // by asset and by option: the length first
};

// `option_runs_each_set`: the by-option form checks each set as its whole
// input does, one set after another (MD), so with two equal sets it reports
// the whole input's kind.
template <class Whole, class Asset, class Option>
void check_errors(const std::vector<ErrorRow>& rows, Whole whole, Asset asset, Option option,
                  bool option_runs_each_set = false) {
  for (const ErrorRow& r : rows) {
    SCOPED_TRACE(r.name);
    const One s(r.x);
    auto w = whole(s.in(), Options(r.options));
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), r.whole);
    const std::array<Inputs, 2> assets{s.in(), s.in()};
    auto a = asset(std::span<const Inputs>(assets), Options(r.options));
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), r.batch);
    const std::array<Options, 2> sets{Options(r.options), Options(r.options)};
    auto o = option(s.in(), std::span<const Options>(sets));
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.error(), option_runs_each_set ? r.whole : r.batch);
  }
}

constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;

std::vector<ErrorRow> period_rows(Vec extra) {
  auto o = [&](double p) {
    Vec v{p};
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  const Vec ten(10, 1.0);
  return {
      {"period 0.5", ten, o(0.5), kInvalid, kInvalid},
      {"period 0", ten, o(0.0), kInvalid, kInvalid},
      {"period -3", ten, o(-3.0), kInvalid, kInvalid},
      {"period NaN", ten, o(kNaN), kInvalid, kInvalid},
      {"period 0.5, empty input", {}, o(0.5), kInvalid, kShort},
      {"period NaN, empty input", {}, o(kNaN), kInvalid, kInvalid},
      {"p values", Vec(5, 1.0), o(5.0), kShort, kShort},
      {"period 2^64", ten, o(18446744073709551616.0), kShort, kShort},
      {"period +inf", ten, o(kInf), kInvalid, kInvalid},
      {"period -inf, empty input", {}, o(-kInf), kInvalid, kInvalid},
  };
}

TEST(DispersionStddev, Errors) {
  check_errors(
      period_rows({}), [](Inputs i, Options o) { return stddev::indicator(i, o); },
      [](std::span<const Inputs> a, Options o) { return stddev::by_asset<2>(a, o, {}); },
      [](Inputs i, std::span<const Options> o) { return stddev::by_option<2>(i, o, {}); });
}

// A by-option call over two option sets that fails with the kind `want`.
struct TwoSetRow {
  const One* in;
  Vec a, b;
  IndicatorError want;
};

template <class Option>
void check_two_set_rows(std::span<const TwoSetRow> rows, Option option) {
  for (const TwoSetRow& r : rows) {
    const std::array<Options, 2> sets{Options(r.a), Options(r.b)};
    auto res = option(r.in->in(), std::span<const Options>(sets));
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), r.want);
  }
}

TEST(DispersionStddev, ByOptionChecksTheLengthBeforeEveryOptionSet) {
  const One ten(Vec(10, 1.0));
  const One empty(Vec{});
  const Vec p20{20}, p3{3}, half{0.5}, nan{kNaN};
  const TwoSetRow rows[] = {{&ten, p20, half, kShort},
                            {&ten, p3, half, kInvalid},
                            {&empty, half, half, kShort},
                            // A NaN option never computes: refused before the length.
                            {&ten, p20, nan, kInvalid},
                            {&empty, half, nan, kInvalid}};
  check_two_set_rows(rows, [](Inputs i, std::span<const Options> o) { return stddev::by_option<2>(i, o, {}); });
  // A short asset next to a bad option: the length is reported.
  const std::array<Inputs, 2> assets{ten.in(), empty.in()};
  const Vec bad{0.5};
  auto res = stddev::by_asset<2>(assets, bad, {});
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), kShort);
}

TEST(DispersionStddev, MinData) {
  const struct {
    double period;
    std::uint64_t want;
  } rows[] = {{5, 6}, {14.9, 15}, {0, 1}, {-5, 1}, {kNaN, 1}, {18446744073709551616.0, kCountMax}};
  for (const auto& r : rows) {
    const Vec o{r.period};
    EXPECT_EQ(stddev::min_data(o), r.want) << r.period;
    EXPECT_EQ(md::min_data(o), r.want) << r.period;
    const Vec o2{r.period, 2.5};
    EXPECT_EQ(smaenvelope::min_data(o2), r.want) << r.period;
  }
}

// ============================================================ STDDEV state and lanes

TEST(DispersionStddev, JsonForm) {
  const One s({1, 2, 3, 4, 5, 6});
  auto r = stddev::indicator(s.in(), Vec{3.0});
  ASSERT_TRUE(r.ok());
  const std::string text = json::write(r->state);
  EXPECT_EQ(text,
            R"({"real":[4.0,5.0,6.0],"state":{"sma_state":{"sum":15.0,"multiplier":0.3333333333333333,"state":null},)"
            R"("sum_sq":77.0},"period":3})");
  // The array forms and the object form read back to the same state.
  const char* arrays = R"([[4,5,6],[[15,0.3333333333333333,null],77],3])";
  for (const char* t : {text.c_str(), arrays}) {
    auto back = json::read<stddev::IndicatorState>(t);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(json::write(back.value()), text);
  }
  // The continuation's invariants are checked; the messages name the field.
  const struct {
    const char* text;
    const char* mentions;
  } bad[] = {
      {R"({"real":[4,5],"state":{"sma_state":{"sum":15,"multiplier":0.3,"state":null},"sum_sq":77},"period":3})",
       "`real`"},
      {R"({"real":[],"state":{"sma_state":{"sum":0,"multiplier":0.3,"state":null},"sum_sq":0},"period":0})",
       "`period`"},
      {R"({"real":[4,5,6],"state":{"sma_state":{"sum":15,"multiplier":0.3,"state":null}},"period":3})",
       "missing field `sum_sq`"},
      {R"([[4,5,6],[[15,0.3,null]],3])", "struct State with 2 elements"},
  };
  for (const auto& b : bad) {
    auto back = json::read<stddev::IndicatorState>(b.text);
    ASSERT_FALSE(back.ok()) << b.text;
    EXPECT_NE(back.error().find(b.mentions), std::string::npos) << back.error();
  }
  // A NaN sum is written as null and read back as NaN.
  stddev::IndicatorState st = r->state;
  st.state.sum_sq = kNaN;
  auto back = json::read<stddev::IndicatorState>(json::write(st));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(std::isnan(back.value().state.sum_sq));
}

template <std::size_t L>
void check_stddev_lanes() {
  SCOPED_TRACE("L = " + std::to_string(L));
  // Fewer states than lanes (one state for L = 1): the missing lanes gather
  // as 0 and nothing beyond the given states is written.
  constexpr std::size_t n = L > 1 ? L - 1 : 1;
  std::array<stddev::State, L + 1> states{};
  for (std::size_t l = 0; l <= L; ++l) {
    states[l].sma_state = {10.0 + static_cast<double>(l), 1.0 / static_cast<double>(l + 2), {}};
    states[l].sum_sq = 100.0 + static_cast<double>(l);
  }
  std::vector<stddev::State*> refs;
  for (std::size_t l = 0; l < n; ++l) refs.push_back(&states[l]);
  const std::array<stddev::State, L + 1> before = states;

  stddev::SimdState<L> s = stddev::load_states<L>(refs);
  for (std::size_t l = 0; l < L; ++l) {
    auto lane = [&](const lanes_t<L>& v) {
      if constexpr (L == 1) return v; else return v.get(l);
    };
    const double sum = l < n ? states[l].sma_state.sum : 0.0;
    EXPECT_EQ(lane(s.sma_state.sum), sum);
    EXPECT_EQ(lane(s.sma_state.multiplier), l < n ? states[l].sma_state.multiplier : 0.0);
    EXPECT_EQ(lane(s.sum_sq), l < n ? states[l].sum_sq : 0.0);
  }
  // Unchanged lanes store back unchanged.
  stddev::store_states<L>(s, refs);
  for (std::size_t l = 0; l <= L; ++l) EXPECT_EQ(json::write(states[l]), json::write(before[l]));

  // One lane step per state, then the scatter: each stored state equals the
  // scalar update; the multiplier is not written and the extra states are
  // untouched.
  const lanes_t<L> enter = splat<lanes_t<L>>(7.0), leave = splat<lanes_t<L>>(2.0);
  const auto bar = s.update(enter, leave);
  s.sma_state.multiplier = splat<lanes_t<L>>(-1.0);
  stddev::store_states<L>(s, refs);
  for (std::size_t l = 0; l <= L; ++l) {
    stddev::State want = before[l];
    if (l < n) {
      const auto b = want.update(7.0, 2.0);
      double got_dev;
      if constexpr (L == 1) got_dev = bar.deviation; else got_dev = bar.deviation.get(l);
      EXPECT_TRUE(same(got_dev, b.deviation));
    }
    EXPECT_EQ(json::write(states[l]), json::write(want)) << "state " << l;
  }
}

TEST(DispersionStddev, LaneFormGathersAndScatters) {
  check_stddev_lanes<1>();
  check_stddev_lanes<2>();
  check_stddev_lanes<4>();
  check_stddev_lanes<8>();
  check_stddev_lanes<16>();
}

// ============================================================ SMA envelope

TEST(DispersionSmaEnvelope, WorkedExamples) {
  const double m5 = (((0.0 + 3.0) + 1.0) + (4.0 - 3.0)) * (1.0 / 2.0);  // p + 1 values, p = 2
  const double r5 = (5.0 / 100.0) * m5;
  const struct {
    const char* name;
    Vec x;
    double period, percentage;
    Vec lower, middle, upper;
    double sum, ratio;
  } rows[] = {
      {"period 1", {1, 2, 3}, 1, 10, {2 - 0.2, 3 - 0.30000000000000004}, {2, 3}, {0.2 + 2, 0.30000000000000004 + 3}, 3, 0.1},
      {"p + 1 values, 5 percent", {3, 1, 4}, 2, 5, {m5 - r5}, {m5}, {r5 + m5}, 5, 0.05},
      {"100 percent", {2, 4, 6, 8}, 2, 100, {0, 0}, {5, 7}, {10, 14}, 14, 1},
      {"period 2.9 runs as 2", {2, 4, 6, 8}, 2.9, 50, {2.5, 3.5}, {5, 7}, {7.5, 10.5}, 14, 0.5},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    const One s(c.x);
    const Vec opt{c.period, c.percentage};
    auto check = [&](const std::vector<OutVec>& outs, const smaenvelope::IndicatorState& st) {
      ASSERT_EQ(outs.size(), 3u);
      EXPECT_TRUE(same_bits(outs[0].view(), c.lower));
      EXPECT_TRUE(same_bits(outs[1].view(), c.middle));
      EXPECT_TRUE(same_bits(outs[2].view(), c.upper));
      const std::size_t p = static_cast<std::size_t>(c.period);
      EXPECT_EQ(st.period, p);
      EXPECT_EQ(st.real, Vec(c.x.end() - static_cast<std::ptrdiff_t>(p), c.x.end()));
      EXPECT_TRUE(same(st.state.sma_state.sum, c.sum));
      EXPECT_TRUE(same(st.state.percentage, c.ratio));
    };
    auto whole = smaenvelope::indicator(s.in(), opt);
    ASSERT_TRUE(whole.ok());
    check(whole->outputs, whole->state);
    const std::array<Inputs, 2> assets{s.in(), s.in()};
    auto ba = smaenvelope::by_asset<2>(assets, opt, {});
    ASSERT_TRUE(ba.ok());
    for (std::size_t k = 0; k < 2; ++k) check(ba->outputs[k], ba->states[k]);
    // By option next to another (period, percentage): lanes keep their own.
    const Vec other{1, 3};
    const std::array<Options, 2> sets{Options(other), Options(opt)};
    auto bo = smaenvelope::by_option<2>(s.in(), sets, {});
    ASSERT_TRUE(bo.ok());
    check(bo->outputs[1], bo->states[1]);
  }
}

TEST(DispersionSmaEnvelope, Errors) {
  std::vector<ErrorRow> rows = period_rows({2.5});
  const Vec ten(10, 1.0);
  for (const double bad : {0.0, -1.0, kNaN})
    rows.push_back({"bad percentage", ten, {3, bad}, kInvalid, kInvalid});
  rows.push_back({"bad percentage, short input", {1, 2}, {3, 0.0}, kInvalid, kShort});
  check_errors(
      rows, [](Inputs i, Options o) { return smaenvelope::indicator(i, o); },
      [](std::span<const Inputs> a, Options o) { return smaenvelope::by_asset<2>(a, o, {}); },
      [](Inputs i, std::span<const Options> o) { return smaenvelope::by_option<2>(i, o, {}); });
}

TEST(DispersionSmaEnvelope, StateJsonAndLanes) {
  const One s({1, 2, 3, 4});
  auto r = smaenvelope::indicator(s.in(), Vec{2.0, 2.5});
  ASSERT_TRUE(r.ok());
  const std::string text = json::write(r->state);
  EXPECT_EQ(text, R"({"real":[3.0,4.0],"state":{"sma_state":{"sum":7.0,"multiplier":0.5,"state":null},"percentage":0.025},"period":2})");
  auto back = json::read<smaenvelope::IndicatorState>(R"([[3,4],[[7,0.5,null],0.025],2])");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), text);
  auto bad = json::read<smaenvelope::IndicatorState>(R"([[3,4,5],[[7,0.5,null],0.025],2])");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("`real`"), std::string::npos) << bad.error();

  // Three states in four lanes: only the sums are written back.
  std::array<smaenvelope::State, 4> st{};
  for (std::size_t l = 0; l < 4; ++l) st[l] = {{1.0 + static_cast<double>(l), 0.5, {}}, 0.01 * static_cast<double>(l + 1)};
  const auto before = st;
  const std::vector<smaenvelope::State*> refs{&st[0], &st[1], &st[2]};
  smaenvelope::SimdState<4> v = smaenvelope::load_states<4>(refs);
  EXPECT_EQ(v.percentage.get(2), st[2].percentage);
  EXPECT_EQ(v.percentage.get(3), 0.0);
  EXPECT_EQ(v.sma_state.sum.get(3), 0.0);
  v.update(Lanes<4>::splat(5.0), Lanes<4>::splat(1.0));
  v.percentage = Lanes<4>::splat(9.0);
  smaenvelope::store_states<4>(v, refs);
  for (std::size_t l = 0; l < 3; ++l) {
    EXPECT_EQ(st[l].sma_state.sum, before[l].sma_state.sum + 4.0);
    EXPECT_EQ(st[l].percentage, before[l].percentage);
    EXPECT_EQ(st[l].sma_state.multiplier, 0.5);
  }
  EXPECT_EQ(json::write(st[3]), json::write(before[3]));
}

// ============================================================ MD

// The mean deviation as defined, written out: the window sum slides from a
// left-to-right warm-up; per bar the deviations are added in four partial
// sums over the complete groups of four, combined left to right, then the
// rest in order, and the total is multiplied by 1/p.
Vec md_reference(const Vec& x, std::size_t p) {
  double sum = 0.0;
  for (std::size_t i = 0; i < p; ++i) sum = sum + x[i];
  const double m = 1.0 / static_cast<double>(p);
  Vec out;
  for (std::size_t k = 0; k + p < x.size(); ++k) {
    sum = sum + (x[k + p] - x[k]);
    const double mean = m * sum;
    const double* w = &x[k + 1];
    double a[4] = {0, 0, 0, 0};
    const std::size_t q = p / 4;
    for (std::size_t c = 0; c < q; ++c)
      for (std::size_t r = 0; r < 4; ++r) a[r] = a[r] + std::fabs(w[4 * c + r] - mean);
    double rest = 0.0;
    for (std::size_t j = 4 * q; j < p; ++j) rest = rest + std::fabs(w[j] - mean);
    out.push_back(((((a[0] + a[1]) + a[2]) + a[3]) + rest) * m);
  }
  return out;
}

TEST(DispersionMd, SummationGroupingInEveryForm) {
  const Vec x = mixed_magnitudes(300, 11);
  const One s(x);
  for (const std::size_t p : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 13u, 16u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const Vec want = md_reference(x, p);
    const Vec opt{static_cast<double>(p)};
    auto whole = md::indicator(s.in(), opt);
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(same_bits(whole->outputs[0].view(), want));
    // By asset on lanes: the same grouping, no floor.
    const One other(mixed_magnitudes(250, 12));
    const std::array<Inputs, 4> assets{other.in(), s.in(), s.in(), other.in()};
    auto ba = md::by_asset<4>(assets, opt, {});
    ASSERT_TRUE(ba.ok());
    EXPECT_TRUE(same_bits(ba->outputs[1][0].view(), want));
    EXPECT_TRUE(same_bits(ba->outputs[2][0].view(), want));
    EXPECT_TRUE(same_bits(ba->outputs[3][0].view(), md_reference(other.x, p)));
  }
}

TEST(DispersionMd, GroupingFixesTheRounding) {
  // p = 9: (((((d0 + d4) + (d1 + d5)) + (d2 + d6)) + (d3 + d7)) + d8) * m, which
  // here differs from adding d0 .. d8 in order.
  const Vec x{1, 2, 4, 8, 16, 32, 64, 128, 256, 0.3};
  const One s(x);
  auto r = md::indicator(s.in(), Vec{9.0});
  ASSERT_TRUE(r.ok());
  double sum = 0.0;
  for (std::size_t i = 0; i < 9; ++i) sum = sum + x[i];
  sum = sum + (x[9] - x[0]);
  const double m = 1.0 / 9.0, mean = m * sum;
  double d[9];
  for (std::size_t j = 0; j < 9; ++j) d[j] = std::fabs(x[j + 1] - mean);
  const double grouped = (((((d[0] + d[4]) + (d[1] + d[5])) + (d[2] + d[6])) + (d[3] + d[7])) + d[8]) * m;
  double in_order = 0.0;
  for (double v : d) in_order = in_order + v;
  ASSERT_NE(grouped, in_order * m);
  EXPECT_TRUE(same(r->outputs[0][0], grouped)) << r->outputs[0][0] << " vs " << grouped;
}

TEST(DispersionMd, FlatSeriesIsExactlyZeroInEveryForm) {
  const One s(Vec(12, 1.0));
  const Vec opt{4};
  const Vec zeros(8, 0.0);
  auto whole = md::indicator(s.in(), opt);
  ASSERT_TRUE(whole.ok());
  EXPECT_TRUE(same_bits(whole->outputs[0].view(), zeros));
  const std::array<Inputs, 2> assets{s.in(), s.in()};
  auto ba = md::by_asset<2>(assets, opt, {});
  ASSERT_TRUE(ba.ok());
  for (std::size_t k = 0; k < 2; ++k) EXPECT_TRUE(same_bits(ba->outputs[k][0].view(), zeros));
  const std::array<Options, 2> sets{Options(opt), Options(opt)};
  auto bo = md::by_option<2>(s.in(), sets, {});
  ASSERT_TRUE(bo.ok());
  for (std::size_t k = 0; k < 2; ++k) EXPECT_TRUE(same_bits(bo->outputs[k][0].view(), zeros));
}

TEST(DispersionMd, SmaOutputIsTheSmaIndicator) {
  const One s(testing::random_walk(50, 5));
  const Vec opt{7};
  auto m = md::indicator(s.in(), opt, kSma);
  auto a = sma::indicator(s.in(), opt, {});
  ASSERT_TRUE(m.ok() && a.ok());
  EXPECT_TRUE(same_bits(m->outputs[1].view(), a->outputs[0].view()));
  EXPECT_EQ(json::write(m->state.state), json::write(a->state.state));
}

TEST(DispersionMd, NanEntersTheRunningSum) {
  Vec x = testing::random_walk(30, 8);
  x[10] = kNaN;
  const One s(x);
  auto r = md::indicator(s.in(), Vec{4.0}, kSma);
  ASSERT_TRUE(r.ok());
  for (std::size_t i = 0; i < r->outputs[0].size(); ++i) {
    const bool poisoned = i + 4 >= 10;
    EXPECT_EQ(std::isnan(r->outputs[0][i]), poisoned) << i;
    EXPECT_EQ(std::isnan(r->outputs[1][i]), poisoned) << i;
  }
}

TEST(DispersionMd, ByOptionRunsEachOptionSet) {
  const One six({1, 2, 4, 8, 16, 32});
  const Vec p2{2}, p5{5}, p0{0};
  const std::array<Options, 2> sets{Options(p2), Options(p5)};
  auto r = md::by_option<2>(six.in(), sets, kSma);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->outputs[0][0].size(), 4u);
  ASSERT_EQ(r->outputs[1][0].size(), 1u);
  EXPECT_TRUE(same_bits(r->outputs[0][0].view(), md_reference(six.x, 2)));
  EXPECT_TRUE(same_bits(r->outputs[1][0].view(), md_reference(six.x, 5)));
  const One five({1, 2, 4, 8, 16});
  auto short_input = md::by_option<2>(five.in(), sets, {});
  ASSERT_FALSE(short_input.ok());
  EXPECT_EQ(short_input.error(), kShort);
  const std::array<Options, 2> bad{Options(p0), Options(p5)};
  auto invalid = md::by_option<2>(six.in(), bad, {});
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), kInvalid);
  // The sets are checked in turn, each as its whole input (the period, then
  // the length): the first failing set decides.
  const One empty(Vec{});
  const TwoSetRow rows[] = {{&five, p0, p5, kInvalid},   // set 0 fails first, set 1 not looked at
                            {&five, p5, p0, kShort},     // set 0 needs 6 values
                            {&empty, p0, p2, kInvalid},  // a period of 0 even before an empty series
                            {&empty, p2, p0, kShort}};
  check_two_set_rows(rows, [](Inputs i, std::span<const Options> o) { return md::by_option<2>(i, o, {}); });
}

TEST(DispersionMd, Errors) {
  check_errors(
      period_rows({}), [](Inputs i, Options o) { return md::indicator(i, o); },
      [](std::span<const Inputs> a, Options o) { return md::by_asset<2>(a, o, {}); },
      [](Inputs i, std::span<const Options> o) { return md::by_option<2>(i, o, {}); }, true);
}

TEST(DispersionMd, JsonForm) {
  const One s({1, 2, 3, 4, 5});
  auto r = md::indicator(s.in(), Vec{2.0});
  ASSERT_TRUE(r.ok());
  const std::string text = json::write(r->state);
  EXPECT_EQ(text, R"({"real":[4.0,5.0],"state":{"sum":9.0,"multiplier":0.5,"state":null},"period":2})");
  auto back = json::read<md::IndicatorState>(R"({"period":2,"state":[9,0.5,null],"real":[4,5],"other":1})");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), text);
  auto bad = json::read<md::IndicatorState>(R"({"real":[4],"state":[9,0.5,null],"period":2})");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("`real`"), std::string::npos) << bad.error();
}

// ============================================================ All forms agree

OVIRA_CROSS_FORM_API(StddevApi, ::ovira::stddev);
OVIRA_CROSS_FORM_API(SmaEnvelopeApi, ::ovira::smaenvelope);
OVIRA_CROSS_FORM_API(MdApi, ::ovira::md);

TEST(DispersionCrossForm, Stddev) {
  for (const auto& c : std::vector<testing::CrossCase>{
           {"p14", {14.0}, {{5}, {14}, {1}, {30}, {2.9}}},
           {"p1", {1.0}, {{1}, {2}, {3}}},
           {"p50", {50.0}, {{50}, {7}, {4}}},
       })
    testing::check_cross_forms<StddevApi>(c);
}

TEST(DispersionCrossForm, SmaEnvelope) {
  for (const auto& c : std::vector<testing::CrossCase>{
           {"p14", {14.0, 2.5}, {{5, 1}, {14, 2.5}, {1, 10}, {30, 0.5}}},
           {"p3", {3.0, 100.0}, {{3, 100}, {2, 7}, {9, 0.1}}},
       })
    testing::check_cross_forms<SmaEnvelopeApi>(c);
}

TEST(DispersionCrossForm, Md) {
  for (const auto& c : std::vector<testing::CrossCase>{
           {"p14", {14.0}, {{5}, {14}, {1}, {30}, {9}}},
           {"p3", {3.0}, {{3}, {4}, {8}}},
           {"p33", {33.0}, {{33}, {2}}},
       })
    testing::check_cross_forms<MdApi>(c);
}

}  // namespace
}  // namespace ovira
