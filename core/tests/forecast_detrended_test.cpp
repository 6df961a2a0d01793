// FOSC and DPO: worked examples in every form, FOSC as the error of the TSF
// forecast and DPO written out on rough data, zero inputs, the FMA kernel
// copies, option and length errors of every form, the JSON forms with the
// continuation's invariants, continuations of batch states, and the generic
// cross-form check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/cpu.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/forecast_detrended/dpo.hpp"
#include "indicators/forecast_detrended/fosc.hpp"
#include "indicators/regression/tsf.hpp"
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
constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;
constexpr bool kAll[] = {true, true, true, true};

OVIRA_CROSS_FORM_API(FoscApi, ::ovira::fosc);
OVIRA_CROSS_FORM_API(DpoApi, ::ovira::dpo);

// Every form of one option set over one series: the whole input, four equal
// assets, the option set next to another one, and the continuation from the
// first `need` bars. Each gives `check` the outputs and the state.
template <class Api, class Check>
void in_every_form(const Vec& x, double period, double other_period, const Check& check) {
  const One s(x);
  const Vec opt{period}, other{other_period};
  auto whole = Api::indicator(s.in(), opt, kAll);
  ASSERT_TRUE(whole.ok());
  check("whole input", whole->outputs, whole->state);

  const std::array<Inputs, 4> assets{s.in(), s.in(), s.in(), s.in()};
  auto ba = Api::template by_asset<4>(assets, opt, kAll);
  ASSERT_TRUE(ba.ok());
  for (std::size_t k = 0; k < 4; ++k) check("by asset", ba->outputs[k], ba->states[k]);

  const std::array<Options, 2> sets{Options(other), Options(opt)};
  auto bo = Api::template by_option<2>(s.in(), sets, kAll);
  ASSERT_TRUE(bo.ok());
  check("by option", bo->outputs[1], bo->states[1]);
}

// ============================================================ FOSC

struct FoscCase {
  const char* name;
  Vec x;
  double period;
  Vec fosc, tsf, linreg, slope, intercept;  // expected, bit for bit
  const char* state;                        // final state text
};

const std::vector<FoscCase>& fosc_cases() {
  static const std::vector<FoscCase> c = {
      // Windows 2, 3, 4 (a line of slope 1: forecast 5) and 3, 4, 8 (slope
      // 2.5 through 0 at coordinate 0: forecast 10); 8 lies 37.5% above 5.
      {"1 2 3 4 8, p3", {1, 2, 3, 4, 8}, 3, {37.5}, {5, 10}, {4, 7.5}, {1, 2.5}, {1, 0},
       R"({"state":{"tsf_state":{"sum_x":6.0,"sum_y":12.0,"sum_xy":20.0,"per":0.16666666666666666,"n":3.0,)"
       R"("state":null},"tsf":10.0},"real":[4.0,8.0],"period":3})"},
      // A straight line is forecast exactly: fosc is +0 at every bar.
      {"line 3+2t, p2", {3, 5, 7, 9, 11, 13, 15}, 2, {0, 0, 0, 0}, {9, 11, 13, 15, 17}, {7, 9, 11, 13, 15},
       {2, 2, 2, 2, 2}, {3, 5, 7, 9, 11},
       R"({"state":{"tsf_state":{"sum_x":3.0,"sum_y":15.0,"sum_xy":15.0,"per":1.0,"n":2.0,"state":null},)"
       R"("tsf":17.0},"real":[15.0],"period":2})"},
      // p + 2 values give one fosc value and two of each optional output;
      // bar 0 never enters; 2.9 runs as 2. A zero input after a forecast of
      // 5 is -inf.
      {"p+2 values, zero input, period 2.9", {1e9, 3, 4, 0}, 2.9, {-kInf}, {5, -4}, {4, 0}, {1, -4}, {2, 8},
       R"({"state":{"tsf_state":{"sum_x":3.0,"sum_y":0.0,"sum_xy":0.0,"per":1.0,"n":2.0,"state":null},)"
       R"("tsf":-4.0},"real":[0.0],"period":2})"},
  };
  return c;
}

TEST(ForecastDetrendedFosc, WorkedExamplesInEveryForm) {
  for (const FoscCase& c : fosc_cases()) {
    SCOPED_TRACE(c.name);
    in_every_form<FoscApi>(c.x, c.period, 2.0, [&](const char* form, const auto& outs, const auto& st) {
      SCOPED_TRACE(form);
      ASSERT_EQ(outs.size(), 5u);
      EXPECT_TRUE(same_bits(outs[0].view(), c.fosc));
      EXPECT_TRUE(same_bits(outs[1].view(), c.tsf));
      EXPECT_TRUE(same_bits(outs[2].view(), c.linreg));
      EXPECT_TRUE(same_bits(outs[3].view(), c.slope));
      EXPECT_TRUE(same_bits(outs[4].view(), c.intercept));
      EXPECT_EQ(json::write(st), c.state);
    });
  }
}

TEST(ForecastDetrendedFosc, IsTheErrorOfTheTsfForecast) {
  // The optional outputs are TSF's, bit for bit (TSF's step is checked
  // against its definition with LINREG's), and fosc[k] compares bar
  // p + 1 + k with tsf[k], the forecast made one bar before it.
  const Vec x = mixed_magnitudes(301, 21);
  const One s(x);
  for (const std::size_t p : {2u, 3u, 8u, 25u, 120u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    auto r = fosc::indicator(s.in(), Vec{static_cast<double>(p)}, kAll);
    auto t = tsf::indicator(s.in(), Vec{static_cast<double>(p)}, kAll);
    ASSERT_TRUE(r.ok() && t.ok());
    for (std::size_t m = 0; m < 4; ++m) EXPECT_TRUE(same_bits(r->outputs[m + 1].view(), t->outputs[m].view()));
    ASSERT_EQ(r->outputs[0].size(), x.size() - p - 1);
    for (std::size_t k = 0; k < r->outputs[0].size(); ++k) {
      const double u = x[p + 1 + k], diff = u - r->outputs[1].view()[k], pct = diff * 100.0;
      EXPECT_TRUE(same(r->outputs[0].view()[k], pct / u)) << "k = " << k;
    }
    EXPECT_EQ(json::write(r->state.state.tsf_state), json::write(t->state.state));
    EXPECT_TRUE(same(r->state.state.tsf, t->outputs[0].view().back()));
  }
}

TEST(ForecastDetrendedFosc, ZeroInputs) {
  // ((0 - F) * 100) / 0: -inf after a positive forecast, +inf after a
  // negative one, NaN after a zero forecast; in one lane of a batch only.
  const struct {
    Vec x;
    double want;
  } rows[] = {{{9, 1, 2, 0}, -kInf}, {{9, -1, -2, 0}, kInf}, {{9, 2, 1, 0}, kNaN}};
  for (const auto& r : rows) {
    const One s(r.x), ok({9, 1, 2, 3});
    auto w = fosc::indicator(s.in(), Vec{2.0});
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w->outputs[0].size(), 1u);
    const double got = w->outputs[0].view()[0];
    EXPECT_TRUE(std::isnan(r.want) ? std::isnan(got) : got == r.want) << got;
    const std::array<Inputs, 2> assets{ok.in(), s.in()};
    auto b = fosc::by_asset<2>(assets, Vec{2.0}, {});
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(same_bits(b->outputs[1][0].view(), w->outputs[0].view()));
    EXPECT_TRUE(same(b->outputs[0][0].view()[0], 0.0));  // 3 was forecast exactly
  }
}

TEST(ForecastDetrendedFosc, NanStaysInTheSums) {
  Vec x = mixed_magnitudes(40, 3);
  x[10] = kNaN;
  auto r = fosc::indicator(One(x).in(), Vec{4.0}, kAll);
  ASSERT_TRUE(r.ok());
  for (std::size_t k = 0; k < r->outputs[0].size(); ++k)
    EXPECT_EQ(std::isnan(r->outputs[0].view()[k]), k + 5 >= 10) << "bar " << k + 5;
}

TEST(ForecastDetrendedFosc, OptionalOutputFlags) {
  // p + 2 = 7 bars: one fosc value, two of each optional output asked for.
  const One s(mixed_magnitudes(7, 2));
  const bool t[] = {true}, ftfttt[] = {false, true, false, true, true};
  const struct {
    Flags flags;
    std::array<std::size_t, 5> sizes;
  } rows[] = {{Flags(), {1, 0, 0, 0, 0}},
              {Flags(t, 0), {1, 0, 0, 0, 0}},
              {Flags(t), {1, 2, 0, 0, 0}},
              {Flags(ftfttt), {1, 0, 2, 0, 2}},  // the fifth flag is ignored
              {Flags(kAll), {1, 2, 2, 2, 2}}};
  for (const auto& row : rows) {
    auto r = fosc::indicator(s.in(), Vec{5.0}, row.flags);
    ASSERT_TRUE(r.ok());
    for (std::size_t m = 0; m < 5; ++m) EXPECT_EQ(r->outputs[m].size(), row.sizes[m]) << "output " << m;
  }
}

TEST(ForecastDetrendedFosc, BatchLengths) {
  // By asset, period 3: lengths 10 and 7 give 6 and 3 fosc values, 7 and 4
  // of each optional output, and keep their own last 2 inputs.
  const Vec a = mixed_magnitudes(10, 1), b = mixed_magnitudes(7, 2);
  const One sa(a), sb(b);
  const std::array<Inputs, 2> assets{sa.in(), sb.in()};
  auto ba = fosc::by_asset<2>(assets, Vec{3.7}, kAll);
  ASSERT_TRUE(ba.ok());
  EXPECT_EQ(ba->outputs[0][0].size(), 6u);
  EXPECT_EQ(ba->outputs[1][0].size(), 3u);
  EXPECT_EQ(ba->outputs[0][4].size(), 7u);
  EXPECT_EQ(ba->outputs[1][4].size(), 4u);
  EXPECT_EQ(ba->states[0].real, Vec(a.end() - 2, a.end()));
  EXPECT_EQ(ba->states[1].real, Vec(b.end() - 2, b.end()));
  // By option over 5 bars: periods 2 and 3 give 2 and 1 fosc values.
  const Vec p2{2}, p3{3};
  const std::array<Options, 2> sets{Options(p2), Options(p3)};
  auto bo = fosc::by_option<2>(One(mixed_magnitudes(5, 3)).in(), sets, kAll);
  ASSERT_TRUE(bo.ok());
  EXPECT_EQ(bo->outputs[0][0].size(), 2u);
  EXPECT_EQ(bo->outputs[1][0].size(), 1u);
  EXPECT_EQ(bo->outputs[1][1].size(), 2u);
}

TEST(ForecastDetrendedFosc, KernelCopiesAgree) {
  // The FMA-targeted kernels (two bars at a time in one lane, lane groups in
  // batches) give the baseline kernels' bits, odd and even lengths alike.
  for (const std::size_t n : {200u, 201u}) {
    const Vec x = mixed_magnitudes(n, 31);
    const One s(x);
    const std::array<Inputs, 4> assets{s.in(), s.in(), s.in(), s.in()};
    std::array<std::vector<OutVec>, 2> whole, batch;
    for (const bool fma : {false, true}) {
      set_fma_kernels(fma);
      auto w = fosc::indicator(s.in(), Vec{6.0}, kAll);
      auto b = fosc::by_asset<4>(assets, Vec{6.0}, kAll);
      ASSERT_TRUE(w.ok() && b.ok());
      whole[fma] = std::move(w->outputs);
      batch[fma] = std::move(b->outputs[3]);
    }
    set_fma_kernels(true);
    EXPECT_TRUE(testing::same_outputs(whole[0], whole[1]));
    EXPECT_TRUE(testing::same_outputs(batch[0], batch[1]));
    EXPECT_TRUE(testing::same_outputs(batch[1], whole[1]));
  }
}

// ============================================================ DPO

struct DpoCase {
  const char* name;
  Vec x;
  double period;
  Vec dpo, sma;       // expected, bit for bit
  const char* state;  // final state text
};

const std::vector<DpoCase>& dpo_cases() {
  static const std::vector<DpoCase> c = {
      // p = 2, d = 2: the sum 1 + 2, then + (3 - 1) = 5, the mean 2.5, and
      // x[0] - 2.5.
      {"1 2 3, p2", {1, 2, 3}, 2, {-1.5}, {2.5},
       R"({"state":{"sum":5.0,"multiplier":0.5,"state":null},"real":[2.0,3.0],"dpo_period":2,"period":2})"},
      // p = 4, d = 3: x[t - 3] less the mean of the last four.
      {"1 2 4 8 16 32, p4", {1, 2, 4, 8, 16, 32}, 4, {2 - 7.5, 4 - 15}, {7.5, 15},
       R"({"state":{"sum":60.0,"multiplier":0.25,"state":null},"real":[4.0,8.0,16.0,32.0],"dpo_period":3,)"
       R"("period":4})"},
      // p = 1, d = 1: the previous bar less the one-bar running sum.
      {"p1", {5, 7, 4}, 1, {5 - 7.0, 7 - 4.0}, {7, 4},
       R"({"state":{"sum":4.0,"multiplier":1.0,"state":null},"real":[4.0],"dpo_period":1,"period":1})"},
      // p = 3.9 runs as 3, d = 2: x[t - 2] less the mean of three, which
      // holds the lagged bar.
      {"p3.9", {3, 6, 9, 3}, 3.9, {0}, {6},
       R"({"state":{"sum":18.0,"multiplier":0.3333333333333333,"state":null},"real":[6.0,9.0,3.0],)"
       R"("dpo_period":2,"period":3})"},
  };
  return c;
}

TEST(ForecastDetrendedDpo, WorkedExamplesInEveryForm) {
  for (const DpoCase& c : dpo_cases()) {
    SCOPED_TRACE(c.name);
    in_every_form<DpoApi>(c.x, c.period, 1.0, [&](const char* form, const auto& outs, const auto& st) {
      SCOPED_TRACE(form);
      ASSERT_EQ(outs.size(), 2u);
      EXPECT_TRUE(same_bits(outs[0].view(), c.dpo));
      EXPECT_TRUE(same_bits(outs[1].view(), c.sma));
      EXPECT_EQ(json::write(st), c.state);
    });
  }
}

TEST(ForecastDetrendedDpo, MatchesTheDefinitionOnRoughData) {
  // The running sum from +0.0, then per bar (entering - leaving) added, the
  // product with 1/p, and x[t - d] less it; sma is SMA's output bit for bit.
  const Vec x = mixed_magnitudes(300, 8);
  const One s(x);
  for (const std::size_t p : {1u, 2u, 3u, 20u, 21u, 133u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const std::size_t d = p / 2 + 1;
    double sum = 0.0;
    for (std::size_t i = 0; i < p; ++i) sum = sum + x[i];
    const double m = 1.0 / static_cast<double>(p);
    Vec dpo, mean;
    for (std::size_t t = p; t < x.size(); ++t) {
      const double diff = x[t] - x[t - p];
      sum = sum + diff;
      mean.push_back(m * sum);
      dpo.push_back(x[t - d] - mean.back());
    }
    auto r = dpo::indicator(s.in(), Vec{static_cast<double>(p)}, kAll);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(r->outputs[0].view(), dpo));
    EXPECT_TRUE(same_bits(r->outputs[1].view(), mean));
    auto plain = sma::indicator(s.in(), Vec{static_cast<double>(p)});
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(same_bits(r->outputs[1].view(), plain->outputs[0].view()));
    EXPECT_EQ(r->state.dpo_period, d);
  }
}

TEST(ForecastDetrendedDpo, ByOptionLanesOfTwoPeriods) {
  // Periods 5 and 20 over one series: the lanes join at bars 5 and 20 and
  // each equals its own whole run bit for bit, also one bar at a time.
  const Vec x = mixed_magnitudes(64, 5);
  const One s(x);
  const Vec p5{5}, p20{20};
  const std::array<Options, 2> sets{Options(p5), Options(p20)};
  auto bo = dpo::by_option<2>(s.in(), sets, kAll);
  ASSERT_TRUE(bo.ok());
  for (std::size_t k = 0; k < 2; ++k) {
    auto w = dpo::indicator(s.in(), sets[k], kAll);
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(testing::same_outputs(bo->outputs[k], w->outputs));
    EXPECT_EQ(json::write(bo->states[k]), json::write(w->state));
  }
  EXPECT_EQ(bo->outputs[0][0].size(), 59u);
  EXPECT_EQ(bo->outputs[1][0].size(), 44u);
}

// ============================================================ errors

// Each form's error kind (testing::call_form: the whole input, two assets
// with a long second one, the series under the option sets): the whole input
// tests the option first, the batch forms the lengths first.
TEST(ForecastDetrendedFosc, Errors) {
  using testing::call_form;
  using testing::kOk;
  const testing::ErrorRow rows[] = {
      // A fit through one point has no slope: refused, as for LINREG.
      {"period 1", call_form<FoscApi>, 20, {{1.0}}, kInvalid, kInvalid, kInvalid},
      {"period 1.9", call_form<FoscApi>, 20, {{1.9}}, kInvalid, kInvalid, kInvalid},
      {"period 0.5", call_form<FoscApi>, 20, {{0.5}}, kInvalid, kInvalid, kInvalid},
      {"period -2", call_form<FoscApi>, 20, {{-2.0}}, kInvalid, kInvalid, kInvalid},
      {"period NaN", call_form<FoscApi>, 20, {{kNaN}}, kInvalid, kInvalid, kInvalid},
      {"period -inf", call_form<FoscApi>, 20, {{-kInf}}, kInvalid, kInvalid, kInvalid},
      {"period 0.5, one bar", call_form<FoscApi>, 1, {{0.5}}, kInvalid, kShort, kShort},
      {"p + 1 bars", call_form<FoscApi>, 6, {{5.0}}, kShort, kShort, kShort},
      {"p + 2 bars", call_form<FoscApi>, 7, {{5.0}}, kOk, kOk, kOk},
      {"period 1e20", call_form<FoscApi>, 20, {{1e20}}, kShort, kShort, kShort},
      // By option: the longest requirement (p + 2) first, then every set.
      {"periods 0, 5 over 6 bars", call_form<FoscApi>, 6, {{0.0}, {5.0}}, kInvalid, kInvalid, kShort},
      {"periods 0, 5 over 7 bars", call_form<FoscApi>, 7, {{0.0}, {5.0}}, kInvalid, kInvalid, kInvalid},
      {"periods 2, 3 over 4 bars", call_form<FoscApi>, 4, {{2.0}, {3.0}}, kOk, kOk, kShort},
      {"periods 2, 3 over 5 bars", call_form<FoscApi>, 5, {{2.0}, {3.0}}, kOk, kOk, kOk},
  };
  testing::check_error_rows(rows);
}

TEST(ForecastDetrendedDpo, Errors) {
  using testing::call_form;
  using testing::kOk;
  const testing::ErrorRow rows[] = {
      {"period 0.5", call_form<DpoApi>, 20, {{0.5}}, kInvalid, kInvalid, kInvalid},
      {"period 0", call_form<DpoApi>, 20, {{0.0}}, kInvalid, kInvalid, kInvalid},
      {"period -3", call_form<DpoApi>, 20, {{-3.0}}, kInvalid, kInvalid, kInvalid},
      {"period NaN", call_form<DpoApi>, 20, {{kNaN}}, kInvalid, kInvalid, kInvalid},
      {"period 0.5, empty", call_form<DpoApi>, 0, {{0.5}}, kInvalid, kShort, kShort},
      {"period 0.5, one bar", call_form<DpoApi>, 1, {{0.5}}, kInvalid, kInvalid, kInvalid},
      {"p bars", call_form<DpoApi>, 3, {{3.0}}, kShort, kShort, kShort},
      {"p + 1 bars", call_form<DpoApi>, 4, {{3.0}}, kOk, kOk, kOk},
      {"period 1", call_form<DpoApi>, 2, {{1.0}}, kOk, kOk, kOk},
      {"period 1e30", call_form<DpoApi>, 20, {{1e30}}, kShort, kShort, kShort},
      // By option: the longest requirement (p + 1) first, then every set.
      {"periods 0, 5 over 5 bars", call_form<DpoApi>, 5, {{0.0}, {5.0}}, kInvalid, kInvalid, kShort},
      {"periods 0, 5 over 6 bars", call_form<DpoApi>, 6, {{0.0}, {5.0}}, kInvalid, kInvalid, kInvalid},
  };
  testing::check_error_rows(rows);
}

TEST(ForecastDetrended, MinData) {
  const struct {
    double period;
    std::uint64_t fosc, dpo;
  } rows[] = {{14, 16, 15}, {14.9, 16, 15}, {20.7, 22, 21}, {0.5, 2, 1}, {-3, 2, 1}, {kNaN, 2, 1},
              {1e30, kCountMax, kCountMax}};
  for (const auto& r : rows) {
    EXPECT_EQ(fosc::min_data(Vec{r.period}), r.fosc) << r.period;
    EXPECT_EQ(dpo::min_data(Vec{r.period}), r.dpo) << r.period;
  }
  // min_data bars give one value of the main output; one fewer is
  // NotEnoughData.
  for (const double p : {2.0, 3.0, 14.0}) {
    for (const auto& [need, run] :
         {std::pair{fosc::min_data(Vec{p}), +[](Inputs i, Options o) { return fosc::indicator(i, o).ok(); }},
          std::pair{dpo::min_data(Vec{p}), +[](Inputs i, Options o) { return dpo::indicator(i, o).ok(); }}}) {
      EXPECT_TRUE(run(One(Vec(need, 1.0)).in(), Vec{p}));
      EXPECT_FALSE(run(One(Vec(need - 1, 1.0)).in(), Vec{p}));
    }
    auto f = fosc::indicator(One(Vec(fosc::min_data(Vec{p}), 1.0)).in(), Vec{p});
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f->outputs[0].size(), 1u);
  }
}

// ============================================================ state texts

TEST(ForecastDetrendedDpo, JsonForm) {
  const std::string text = dpo_cases()[0].state;
  const std::string st = R"("state":{"sum":5.0,"multiplier":0.5,"state":null})";
  const testing::TextRow dpo_rows[] = {
      {text, ""},
      {R"([{"sum":5.0,"multiplier":0.5,"state":null},[2.0,3.0],2,2])", ""},
      {R"({"period":2,"dpo_period":2,"x":[1,{"y":null}],"real":[2,3],)"
       R"("state":{"state":null,"multiplier":0.5,"sum":5}} )" "\n\t\r",
       ""},
      {"{" + st + R"(,"real":[2.0,3.0],"period":2})", "missing field `dpo_period` at line 1 column 79"},
      {"{" + st + R"(,"real":[2.0,3.0],"real":[2.0,3.0],"dpo_period":2,"period":2})",
       "duplicate field `real` at line 1 column 75"},
      {R"([{"sum":5.0,"multiplier":0.5,"state":null},[2.0,3.0],2])",
       "invalid length 3, expected struct IndicatorState with 4 elements at line 1 column 55"},
      {"{" + st + R"(,"real":[2.0,3.0],"dpo_period":2,"period":2.0})",
       "invalid type: floating point `2.0`, expected u64 at line 1 column 95"},
      {"{" + st + R"(,"real":[2.0,3.0],"dpo_period":2,"period":-2})",
       "invalid value: integer `-2`, expected u64 at line 1 column 94"},
      {R"({"state":{"sum":5.0,"multiplier":0.5,"state":0},"real":[2.0,3.0],"dpo_period":2,"period":2})",
       "invalid type: integer `0`, expected unit at line 1 column 46"},
      {R"({"state":[5.0,0.5],"real":[2.0,3.0],"dpo_period":2,"period":2})",
       "invalid length 2, expected struct State with 3 elements at line 1 column 18"},
      // The continuation's invariants: the kept window, the period
      // and the lag that belongs to it.
      {"{" + st + R"(,"real":[],"dpo_period":2,"period":2})",
       "invalid state: `real` holds 0 values, expected `period` 2 at line 1 column 87"},
      {"{" + st + R"(,"real":[1.0,2.0,3.0],"dpo_period":2,"period":2})",
       "invalid state: `real` holds 3 values, expected `period` 2 at line 1 column 98"},
      {"{" + st + R"(,"real":[],"dpo_period":1,"period":0})",
       "invalid state: `period` is 0, expected at least 1 at line 1 column 87"},
      {"{" + st + R"(,"real":[2.0,3.0],"dpo_period":3,"period":2})",
       "invalid state: `dpo_period` is 3, expected `period` / 2 + 1 = 2 at line 1 column 94"},
      {"{" + st + R"(,"real":[2.0,3.0],"dpo_period":0,"period":2})",
       "invalid state: `dpo_period` is 0, expected `period` / 2 + 1 = 2 at line 1 column 94"},
  };
  testing::check_text_rows<dpo::IndicatorState>(dpo_rows, text);
}

TEST(ForecastDetrendedFosc, JsonForm) {
  const std::string text = fosc_cases()[0].state;
  const std::string ts = R"({"sum_x":6.0,"sum_y":12.0,"sum_xy":20.0,"per":0.16666666666666666,"n":3.0,"state":null})";
  const testing::TextRow fosc_rows[] = {
      {text, ""},
      {R"([[[6,12,20,0.16666666666666666,3,null],10],[4,8],3])", ""},
      {R"({"period":3,"z":1,"real":[4,8],"state":{"tsf":10,"tsf_state":)" + ts + "}}", ""},
      {R"({"state":{"tsf_state":)" + ts + R"(},"real":[4,8],"period":3})",
       "missing field `tsf` at line 1 column 110"},
      {R"({"state":[)" + ts + R"(],"real":[4,8],"period":3})",
       "invalid length 1, expected struct State with 2 elements at line 1 column 98"},
      {R"({"state":{"tsf_state":[6,12,20,0.1,3],"tsf":10},"real":[4,8],"period":3})",
       "invalid length 5, expected struct State with 6 elements at line 1 column 37"},
      {R"([[[6,12,20,0.1,3,null],10],[4,8]])",
       "invalid length 2, expected struct IndicatorState with 3 elements at line 1 column 33"},
      // The continuation's invariants: a window that does not match
      // the period would let the continuation write past its output.
      {R"({"state":{"tsf_state":)" + ts + R"(,"tsf":10},"real":[],"period":3})",
       "invalid state: `real` holds 0 values, expected `period` - 1 = 2 at line 1 column 141"},
      {R"({"state":{"tsf_state":)" + ts + R"(,"tsf":10},"real":[1,4,8],"period":3})",
       "invalid state: `real` holds 3 values, expected `period` - 1 = 2 at line 1 column 146"},
      {R"({"state":{"tsf_state":)" + ts + R"(,"tsf":10},"real":[1,4,8],"period":4})",
       "invalid state: `n` of `state` does not match `period` 4 at line 1 column 146"},
      // A period of 1 (a fit through one point) is refused.
      {R"({"state":{"tsf_state":{"sum_x":1.0,"sum_y":0.0,"sum_xy":0.0,"per":null,"n":1.0,"state":null},)"
       R"("tsf":null},"real":[],"period":1})",
       "invalid state: `period` is 1, expected at least 2 at line 1 column 126"},
  };
  testing::check_text_rows<fosc::IndicatorState>(fosc_rows, text);
  // A NaN forecast (after a NaN input) is written as null and reads back.
  auto r = fosc::indicator(One({1, 2, 3, kNaN, 5, 6}).in(), Vec{2.0});
  ASSERT_TRUE(r.ok());
  testing::expect_null_reads_back(r->state, R"("tsf":null)");
}

TEST(ForecastDetrended, ContinuationFromABatchState) {
  // A state from either batch form continues, one bar or many at a time,
  // exactly like the whole run over the joined series.
  const Vec x = mixed_magnitudes(90, 13);
  const Vec head(x.begin(), x.begin() + 50);
  const One s(head);
  const std::array<Inputs, 2> assets{s.in(), s.in()};
  auto f = fosc::by_asset<2>(assets, Vec{9.0}, kAll);
  auto d = dpo::by_asset<2>(assets, Vec{9.0}, kAll);
  auto fw = fosc::indicator(One(x).in(), Vec{9.0}, kAll);
  auto dw = dpo::indicator(One(x).in(), Vec{9.0}, kAll);
  ASSERT_TRUE(f.ok() && d.ok() && fw.ok() && dw.ok());
  fosc::IndicatorState fs = f->states[1];
  dpo::IndicatorState ds = d->states[1];
  for (std::size_t at = 50; at < 90;) {
    const std::size_t len = at < 55 ? 1 : 7;
    const One chunk(Vec(x.begin() + static_cast<std::ptrdiff_t>(at),
                        x.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(90, at + len))));
    const std::size_t k = chunk.x.size();
    auto fr = fosc::batch(fs, chunk.in(), kAll);
    auto dr = dpo::batch(ds, chunk.in(), kAll);
    ASSERT_TRUE(fr.ok() && dr.ok());
    EXPECT_TRUE(same_bits(fr->at(0).view(), fw->outputs[0].view().subspan(at - 10, k)));
    for (std::size_t m = 1; m < 5; ++m)
      EXPECT_TRUE(same_bits(fr->at(m).view(), fw->outputs[m].view().subspan(at - 9, k)));
    EXPECT_TRUE(same_bits(dr->at(0).view(), dw->outputs[0].view().subspan(at - 9, k)));
    EXPECT_TRUE(same_bits(dr->at(1).view(), dw->outputs[1].view().subspan(at - 9, k)));
    EXPECT_EQ(fs.real.size(), 8u);
    EXPECT_EQ(ds.real.size(), 9u);
    at += k;
  }
  EXPECT_EQ(json::write(fs), json::write(fw->state));
  EXPECT_EQ(json::write(ds), json::write(dw->state));
}

// ============================================================ cross forms

TEST(ForecastDetrendedCrossForm, Fosc) {
  for (const auto& c : std::vector<testing::CrossCase>{
           {"p14", {14.0}, {{5}, {14}, {2}, {30}, {2.9}}},
           {"p2", {2.0}, {{2}, {9}, {3}}},
       })
    testing::check_cross_forms<FoscApi>(c);
}

TEST(ForecastDetrendedCrossForm, Dpo) {
  for (const auto& c : std::vector<testing::CrossCase>{
           {"p20", {20.0}, {{5}, {20}, {1}, {2}, {21}, {3.9}}},
           {"p1", {1.0}, {{1}, {8}, {2}}},
           {"p7", {7.0}, {{7}, {64}, {4}}},
       })
    testing::check_cross_forms<DpoApi>(c);
}

}  // namespace
}  // namespace ovira
