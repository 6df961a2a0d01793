// LINREG and TSF: worked examples in every form, the step written out on
// rough data, straight lines, option and length errors, the JSON forms, the
// lane form of the regression state, and the generic cross-form check.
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
#include "indicators/regression/linreg.hpp"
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
constexpr bool kAll[] = {true, true, true};

// ============================================================ worked examples

struct Case {
  const char* name;
  Vec x;
  double period;
  Vec linreg, slope, intercept, tsf;  // expected, bit for bit
  double sum_x, sum_y, sum_xy, per;   // final state
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      // The state's own example: 1, 2, 3, 4 with period 3.
      {"ramp 1..4 p3", {1, 2, 3, 4}, 3, {4}, {1}, {1}, {5}, 6, 7, 11, 0.16666666666666666},
      // A straight line 3 + 2t with p = 2 is exact (per = 1): linreg is the
      // line at its bar, the intercept the line one bar before the window,
      // tsf the next bar's value.
      {"line 3+2t p2", {3, 5, 7, 9, 11, 13, 15, 17}, 2, {7, 9, 11, 13, 15, 17}, {2, 2, 2, 2, 2, 2},
       {3, 5, 7, 9, 11, 13}, {9, 11, 13, 15, 17, 19}, 3, 17, 17, 1},
      // A flat window: the slope is exactly 0 and every value the level.
      {"flat 5 p4", {5, 5, 5, 5, 5, 5}, 4, {5, 5}, {0, 0}, {5, 5}, {5, 5}, 10, 15, 30, 0.05},
      // p + 1 values give one output; bar 0 never enters; 2.9 runs as 2.
      {"p+1 values, period 2.9", {1e9, 1, 4}, 2.9, {4}, {3}, {-2}, {7}, 3, 4, 4, 1},
  };
  return c;
}

void expect_case(const Case& c, const std::vector<OutVec>& outs, const linreg::IndicatorState& st, bool tsf) {
  // LINREG: [linreg, slope, intercept]; TSF: [tsf, linreg, slope, intercept].
  const std::size_t o = tsf ? 1 : 0;
  ASSERT_EQ(outs.size(), 3 + o);
  if (tsf) {
    EXPECT_TRUE(same_bits(outs[0].view(), c.tsf));
  }
  EXPECT_TRUE(same_bits(outs[o].view(), c.linreg));
  EXPECT_TRUE(same_bits(outs[o + 1].view(), c.slope));
  EXPECT_TRUE(same_bits(outs[o + 2].view(), c.intercept));
  const std::size_t p = static_cast<std::size_t>(c.period);
  EXPECT_EQ(st.period, p);
  EXPECT_EQ(st.real, Vec(c.x.end() - static_cast<std::ptrdiff_t>(p - 1), c.x.end()));
  EXPECT_TRUE(same(st.state.sum_x, c.sum_x)) << st.state.sum_x;
  EXPECT_TRUE(same(st.state.sum_y, c.sum_y)) << st.state.sum_y;
  EXPECT_TRUE(same(st.state.sum_xy, c.sum_xy)) << st.state.sum_xy;
  EXPECT_TRUE(same(st.state.per, c.per)) << st.state.per;
  EXPECT_TRUE(same(st.state.n, static_cast<double>(p)));
}

template <class Api>
void check_case_in_every_form(const Case& c, bool tsf) {
  const One s(c.x);
  const Vec opt{c.period};
  auto whole = Api::indicator(s.in(), opt, kAll);
  ASSERT_TRUE(whole.ok());
  expect_case(c, whole->outputs, whole->state, tsf);

  const std::array<Inputs, 4> assets{s.in(), s.in(), s.in(), s.in()};
  auto ba = Api::template by_asset<4>(assets, opt, kAll);
  ASSERT_TRUE(ba.ok());
  for (std::size_t k = 0; k < 4; ++k) expect_case(c, ba->outputs[k], ba->states[k], tsf);

  // By option: the case's period next to a period of 2.
  const Vec two{2.0};
  const std::array<Options, 2> sets{Options(two), Options(opt)};
  auto bo = Api::template by_option<2>(s.in(), sets, kAll);
  ASSERT_TRUE(bo.ok());
  expect_case(c, bo->outputs[1], bo->states[1], tsf);
}

OVIRA_CROSS_FORM_API(LinregApi, ::ovira::linreg);
OVIRA_CROSS_FORM_API(TsfApi, ::ovira::tsf);

TEST(RegressionLinreg, WorkedExamplesInEveryForm) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    check_case_in_every_form<LinregApi>(c, false);
  }
}

TEST(RegressionTsf, WorkedExamplesInEveryForm) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    check_case_in_every_form<TsfApi>(c, true);
  }
}

// The regression as defined, written out: the warm-up over x[1] .. x[p - 1]
// in index order, then per bar the sums, slope, intercept and line with every
// product rounded on its own, the forecast fused, then the shift.
struct Ref {
  Vec linreg, slope, intercept, tsf;
};
Ref reference(const Vec& x, std::size_t p) {
  double sx = 0, sxx = 0, sy = 0, sxy = 0;
  for (std::size_t k = 1; k < p; ++k) {
    const double d = static_cast<double>(k);
    sx += d;
    sxx += d * d;
    sy += x[k];
    const double prod = d * x[k];
    sxy += prod;
  }
  const double n = static_cast<double>(p);
  const double sum_x = sx + n;
  const double q = static_cast<double>(static_cast<std::uint64_t>(p) * p);
  const double per = 1.0 / ((q + sxx) * n - sum_x * sum_x);
  Ref r;
  for (std::size_t t = p; t < x.size(); ++t) {
    const double nu = n * x[t];
    sxy = sxy + nu;
    sy = sy + x[t];
    const double a = n * sxy, b = sum_x * sy;
    const double slope = (a - b) * per;
    const double c = sum_x * slope;
    const double intercept = (sy - c) / n;
    const double d = n * slope;
    r.linreg.push_back(d + intercept);
    r.slope.push_back(slope);
    r.intercept.push_back(intercept);
    r.tsf.push_back(std::fma(slope, 1.0 + n, intercept));
    sxy = sxy - sy;
    sy = sy - x[t - p + 1];
  }
  return r;
}

TEST(RegressionLinreg, MatchesTheDefinitionOnRoughData) {
  const Vec x = mixed_magnitudes(300, 5);
  const One s(x);
  for (const std::size_t p : {2u, 3u, 7u, 20u, 111u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const Ref want = reference(x, p);
    auto l = linreg::indicator(s.in(), Vec{static_cast<double>(p)}, kAll);
    ASSERT_TRUE(l.ok());
    EXPECT_TRUE(same_bits(l->outputs[0].view(), want.linreg));
    EXPECT_TRUE(same_bits(l->outputs[1].view(), want.slope));
    EXPECT_TRUE(same_bits(l->outputs[2].view(), want.intercept));
    // TSF's optional outputs are LINREG's, bit for bit.
    auto t = tsf::indicator(s.in(), Vec{static_cast<double>(p)}, kAll);
    ASSERT_TRUE(t.ok());
    EXPECT_TRUE(same_bits(t->outputs[0].view(), want.tsf));
    for (std::size_t m = 0; m < 3; ++m) EXPECT_TRUE(same_bits(t->outputs[m + 1].view(), l->outputs[m].view()));
    EXPECT_EQ(json::write(t->state), json::write(l->state));
  }
}

TEST(RegressionLinreg, StraightLinesUpToRounding) {
  // x[t] = a + b t: linreg = x[t], slope = b, intercept = a + b (t - p),
  // tsf = x[t + 1].
  const struct {
    double a, b;
    std::size_t p;
  } rows[] = {{100.0, 0.5, 5}, {-3.0, 2.0, 14}, {7.25, -1.5, 30}};
  for (const auto& r : rows) {
    Vec x(80);
    for (std::size_t t = 0; t < x.size(); ++t) x[t] = r.a + r.b * static_cast<double>(t);
    const One s(x);
    auto out = tsf::indicator(s.in(), Vec{static_cast<double>(r.p)}, kAll);
    ASSERT_TRUE(out.ok());
    for (std::size_t j = 0; j < out->outputs[0].size(); ++j) {
      const double t = static_cast<double>(j + r.p);
      EXPECT_NEAR(out->outputs[0].view()[j], r.a + r.b * (t + 1), 1e-9);
      EXPECT_NEAR(out->outputs[1].view()[j], r.a + r.b * t, 1e-9);
      EXPECT_NEAR(out->outputs[2].view()[j], r.b, 1e-11);
      EXPECT_NEAR(out->outputs[3].view()[j], r.a + r.b * (t - static_cast<double>(r.p)), 1e-9);
    }
  }
}

TEST(RegressionLinreg, FirstValueNeverEnters) {
  Vec x = mixed_magnitudes(40, 9);
  auto a = linreg::indicator(One(x).in(), Vec{6.0}, kAll);
  x[0] = -12345.0;
  auto b = linreg::indicator(One(x).in(), Vec{6.0}, kAll);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(testing::same_outputs(a->outputs, b->outputs));
  EXPECT_EQ(json::write(a->state), json::write(b->state));
}

TEST(RegressionTsf, OptionalOutputFlags) {
  const One s({1, 2, 3, 4, 5, 6});
  const Vec opt{3};
  const bool t[] = {true}, fft[] = {false, false, true}, tttt[] = {true, true, true, true};
  const struct {
    Flags flags;
    std::array<std::size_t, 3> tsf_sizes;  // linreg, linregslope, linregintercept
    std::array<std::size_t, 2> linreg_sizes;  // linregslope, linregintercept
  } rows[] = {{Flags(), {0, 0, 0}, {0, 0}},
              {Flags(t, 0), {0, 0, 0}, {0, 0}},
              {Flags(t), {3, 0, 0}, {3, 0}},
              {Flags(fft), {0, 0, 3}, {0, 0}},  // LINREG reads two flags,
              {Flags(tttt), {3, 3, 3}, {3, 3}}};
  for (const auto& row : rows) {
    auto r = tsf::indicator(s.in(), opt, row.flags);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->outputs[0].size(), 3u);
    for (std::size_t m = 0; m < 3; ++m) EXPECT_EQ(r->outputs[m + 1].size(), row.tsf_sizes[m]);
    auto l = linreg::indicator(s.in(), opt, row.flags);
    ASSERT_TRUE(l.ok());
    for (std::size_t m = 0; m < 2; ++m) EXPECT_EQ(l->outputs[m + 1].size(), row.linreg_sizes[m]);
  }
}

TEST(RegressionLinreg, NanStaysInTheSums) {
  // A NaN or an infinity entering at bar 10 makes that output and every
  // later one NaN in every form, also after it has left the window.
  for (const double bad : {kNaN, kInf, -kInf}) {
    Vec x = mixed_magnitudes(40, 3);
    x[10] = bad;
    const One s(x);
    auto r = linreg::indicator(s.in(), Vec{4.0}, kAll);
    ASSERT_TRUE(r.ok());
    for (std::size_t j = 0; j < r->outputs[0].size(); ++j)
      EXPECT_EQ(std::isnan(r->outputs[0].view()[j]), j + 4 >= 10) << "bar " << j + 4;
    EXPECT_TRUE(std::isnan(r->state.state.sum_y));
  }
}

// ============================================================ errors

struct ErrorRow {
  const char* name;
  Vec x;
  double period;
  IndicatorError whole;  // option first, then the length
  IndicatorError batch;  // by asset and by option: the length first
};

template <class Api>
void check_errors() {
  const Vec ten(10, 1.0);
  const ErrorRow rows[] = {
      // A fit through one point has a zero denominator: refused.
      {"period 1", ten, 1.0, kInvalid, kInvalid},
      {"period 1.9", ten, 1.9, kInvalid, kInvalid},
      {"period 0.5", ten, 0.5, kInvalid, kInvalid},
      {"period -3", ten, -3.0, kInvalid, kInvalid},
      {"period NaN", ten, kNaN, kInvalid, kInvalid},
      {"period 0.5, empty input", {}, 0.5, kInvalid, kShort},
      {"period NaN, empty input", {}, kNaN, kInvalid, kInvalid},
      {"p values", Vec(5, 1.0), 5.0, kShort, kShort},
      {"period 1e30", ten, 1e30, kShort, kShort},
  };
  for (const ErrorRow& r : rows) {
    SCOPED_TRACE(r.name);
    const One s(r.x);
    const Vec o{r.period};
    auto w = Api::indicator(s.in(), o, {});
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), r.whole);
    const std::array<Inputs, 2> assets{s.in(), s.in()};
    auto a = Api::template by_asset<2>(assets, o, {});
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), r.batch);
    const std::array<Options, 2> sets{Options(o), Options(o)};
    auto b = Api::template by_option<2>(s.in(), sets, {});
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error(), r.batch);
  }
}

TEST(RegressionLinreg, Errors) { check_errors<LinregApi>(); }
TEST(RegressionTsf, Errors) { check_errors<TsfApi>(); }

TEST(RegressionLinreg, ByOptionChecksTheLengthBeforeEveryOptionSet) {
  const struct {
    std::size_t bars;
    double a, b;
    IndicatorError want;
  } rows[] = {{50, 100, 0, kShort}, {3, -5, 3, kShort}, {10, -5, 3, kInvalid}, {10, 2, 0.5, kInvalid},
              {10, 3, 1, kInvalid}};
  for (const auto& r : rows) {
    const One s(Vec(r.bars, 1.0));
    const Vec a{r.a}, b{r.b};
    const std::array<Options, 2> sets{Options(a), Options(b)};
    auto res = tsf::by_option<2>(s.in(), sets, {});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), r.want) << r.a << ", " << r.b;
  }
}

TEST(RegressionLinreg, ByOptionLengths) {
  // Periods 3 and 5 over 10 bars: 7 and 5 values ending at the last bar; 2.9
  // counts as 2; the largest period at n - 1 gets one value.
  const Vec x = mixed_magnitudes(10, 4);
  const One s(x);
  const Vec p3{3}, p5{5}, p29{2.9}, p9{9};
  const std::array<Options, 4> sets{Options(p3), Options(p5), Options(p29), Options(p9)};
  auto r = linreg::by_option<4>(s.in(), sets, kAll);
  ASSERT_TRUE(r.ok());
  const std::size_t want[] = {7, 5, 8, 1};
  for (std::size_t k = 0; k < 4; ++k) {
    for (const OutVec& o : r->outputs[k]) EXPECT_EQ(o.size(), want[k]);
    EXPECT_EQ(r->states[k].real.size(), 10 - want[k] - 1);
  }
}

TEST(RegressionLinreg, MinData) {
  const struct {
    double period;
    std::uint64_t want;
  } rows[] = {{14, 15}, {14.9, 15}, {2, 3}, {0, 1}, {-3, 1}, {kNaN, 1}, {1e30, kCountMax},
              {18446744073709551616.0, kCountMax}};
  for (const auto& r : rows) {
    EXPECT_EQ(linreg::min_data(Vec{r.period}), r.want) << r.period;
    EXPECT_EQ(tsf::min_data(Vec{r.period}), r.want) << r.period;
  }
  // min_data bars give one value; one fewer is NotEnoughData.
  for (const double p : {2.0, 3.0, 14.0}) {
    const std::uint64_t m = linreg::min_data(Vec{p});
    auto ok = tsf::indicator(One(Vec(m, 1.0)).in(), Vec{p});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->outputs[0].size(), 1u);
    auto short_ = tsf::indicator(One(Vec(m - 1, 1.0)).in(), Vec{p});
    ASSERT_FALSE(short_.ok());
    EXPECT_EQ(short_.error(), kShort);
  }
}

// ============================================================ state and JSON

TEST(RegressionLinreg, WarmUpOfAnEmbedder) {
  // The stand-alone warm-up from x[1] .. x[p - 1] is the state the
  // whole-input run starts from: one step over x[p] gives its first output.
  const Vec x = mixed_magnitudes(30, 8);
  for (const std::uint64_t p : {2u, 5u, 17u}) {
    linreg::State st = tsf::warm_up(Series(x).subspan(1, p - 1), p);
    EXPECT_TRUE(same(st.n, static_cast<double>(p)));
    const auto fit = st.update(x[p], x[1]);
    auto whole = tsf::indicator(One(x).in(), Vec{static_cast<double>(p)}, kAll);
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(same(fit.forecast(), whole->outputs[0].view()[0]));
    EXPECT_TRUE(same(fit.value, whole->outputs[1].view()[0]));
  }
  // p = 2: sum_x = 3, per = 1, the sums hold x[1].
  const linreg::State two = linreg::State::warm_up(Vec{7.5}, 2);
  EXPECT_EQ(json::write(two), R"({"sum_x":3.0,"sum_y":7.5,"sum_xy":7.5,"per":1.0,"n":2.0,"state":null})");
}

const char* const kText =
    R"({"state":{"sum_x":6.0,"sum_y":7.0,"sum_xy":11.0,"per":0.16666666666666666,"n":3.0,"state":null},)"
    R"("real":[3.0,4.0],"period":3})";

TEST(RegressionLinreg, JsonForm) {
  auto r = linreg::indicator(One({1, 2, 3, 4}).in(), Vec{3.0});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(json::write(r->state), kText);

  // Accepted: array forms, keys in any order with unknown keys, integers for
  // floats, trailing white space; each reads back to the same state.
  const char* const good[] = {
      R"([[6,7,11,0.16666666666666666,3,null],[3,4],3])",
      R"({"period":3,"x":[1,{"a":null}],"real":[3,4],)"
      R"("state":{"state":null,"n":3,"per":0.16666666666666666,"sum_xy":11,"sum_y":7,"sum_x":6,"y":"z"}})",
      R"({"state":[6,7,11,0.16666666666666666,3,null],"real":[3.0,4.0],"period":3} )"
      "\n\t\r",
  };
  for (const char* t : good) {
    auto back = json::read<linreg::IndicatorState>(t);
    ASSERT_TRUE(back.ok()) << back.error() << " in " << t;
    EXPECT_EQ(json::write(back.value()), kText);
  }

  // Refused, with a message that names the fault.
  const char* const st = R"("state":{"sum_x":6,"sum_y":7,"sum_xy":11,"per":0.1,"n":3,"state":null})";
  const struct {
    std::string text;
    const char* mentions;
  } bad[] = {
      {std::string("{") + st + R"(,"real":[3,4]})", "missing field `period`"},
      {R"({"state":{"sum_x":6,"sum_y":7,"sum_xy":11,"per":0.1,"n":3},"real":[3,4],"period":3})",
       "missing field `state`"},
      {R"({"state":{},"real":[3,4],"period":3})", "missing field `sum_x`"},
      {R"({"state":[6,7,11,0.1,3],"real":[3,4],"period":3})", "struct State with 6 elements"},
      {R"({"state":[6,7,11,0.1,3,0],"real":[3,4],"period":3})", "invalid type"},
      {R"({"state":[6,7,11,0.1,3,null,1],"real":[3,4],"period":3})", "trailing"},
      {R"({"state":{"sum_x":6,"sum_y":7,"sum_xy":11,"per":0.1,"per":0.2,"n":3,"state":null},"real":[3,4],"period":3})",
       "duplicate field `per`"},
      {std::string("{") + st + R"(,"real":[3,4],"period":3.0})", "invalid type"},
      {std::string("{") + st + R"(,"real":[3,4],"period":-3})", "invalid value"},
      {std::string("{") + st + R"(,"real":3,"period":3})", "a sequence"},
      {std::string("{") + st + R"(,"real":[3,4],"period":3} x)", "trailing"},
      {R"([[6,7,11,0.1,3,null],[3,4]])", "struct IndicatorState with 3 elements"},
      // The continuation's invariants.
      {std::string("{") + st + R"(,"real":[4],"period":3})", "`real`"},
      {std::string("{") + st + R"(,"real":[3,4,5],"period":3})", "`real`"},
      {R"({"state":{"sum_x":1,"sum_y":0,"sum_xy":0,"per":1,"n":1,"state":null},"real":[],"period":1})", "`period`"},
      {R"({"state":{"sum_x":0,"sum_y":0,"sum_xy":0,"per":0,"n":0,"state":null},"real":[],"period":0})", "`period`"},
      {std::string("{") + st + R"(,"real":[3,4,5],"period":4})", "`n`"},
  };
  for (const auto& b : bad) {
    auto back = json::read<linreg::IndicatorState>(b.text);
    ASSERT_FALSE(back.ok()) << b.text;
    EXPECT_NE(back.error().find(b.mentions), std::string::npos) << back.error() << " in " << b.text;
  }

  // A NaN sum (a NaN input stays in the sums) is written as null and reads
  // back as NaN; the state continues like the original.
  linreg::IndicatorState nan_state = r->state;
  nan_state.state.sum_y = kNaN;
  auto back = json::read<linreg::IndicatorState>(json::write(nan_state));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(std::isnan(back.value().state.sum_y));
}

TEST(RegressionLinreg, ContinuationKeepsPeriodMinusOneBars) {
  // Chunks shorter and longer than the kept window, and an empty chunk.
  const Vec x = mixed_magnitudes(60, 12);
  auto whole = tsf::indicator(One(x).in(), Vec{9.0}, kAll);
  ASSERT_TRUE(whole.ok());
  auto head = tsf::indicator(One(Vec(x.begin(), x.begin() + 20)).in(), Vec{9.0}, kAll);
  ASSERT_TRUE(head.ok());
  tsf::IndicatorState st = head->state;
  const std::string before = json::write(st);
  auto none = tsf::batch(st, One(Vec{}).in(), kAll);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), kShort);
  EXPECT_EQ(json::write(st), before);
  std::size_t at = 20;
  for (const std::size_t len : {3u, 8u, 1u, 20u, 8u}) {
    auto r = tsf::batch(st, One(Vec(x.begin() + static_cast<std::ptrdiff_t>(at),
                                    x.begin() + static_cast<std::ptrdiff_t>(at + len)))
                                .in(),
                        kAll);
    ASSERT_TRUE(r.ok());
    for (std::size_t m = 0; m < 4; ++m)
      EXPECT_TRUE(same_bits(r->at(m).view(), whole->outputs[m].view().subspan(at - 9, len)));
    EXPECT_EQ(st.real.size(), 8u);
    at += len;
  }
  EXPECT_EQ(json::write(st), json::write(whole->state));
}

template <std::size_t L>
void check_lanes() {
  SCOPED_TRACE("L = " + std::to_string(L));
  // Fewer states than lanes (one state for L = 1): the missing lanes gather
  // as 0 and nothing beyond the given states is written.
  constexpr std::size_t n = L > 1 ? L - 1 : 1;
  const Vec x = mixed_magnitudes(40, 17);
  std::array<linreg::State, L + 1> states{};
  for (std::size_t l = 0; l <= L; ++l) states[l] = linreg::State::warm_up(Series(x).subspan(1 + l), 2 + l);
  states[0].per = kInf;  // passes through unchanged
  std::vector<linreg::State*> refs;
  for (std::size_t l = 0; l < n; ++l) refs.push_back(&states[l]);
  const std::array<linreg::State, L + 1> before = states;

  linreg::SimdState<L> s = linreg::load_states<L>(refs);
  auto lane = [](const lanes_t<L>& v, std::size_t l) {
    if constexpr (L == 1) return (void)l, v; else return v.get(l);
  };
  for (std::size_t l = 0; l < L; ++l) {
    const linreg::State want = l < n ? states[l] : linreg::State{};
    EXPECT_TRUE(same(lane(s.sum_x, l), want.sum_x));
    EXPECT_TRUE(same(lane(s.sum_y, l), want.sum_y));
    EXPECT_TRUE(same(lane(s.sum_xy, l), want.sum_xy));
    EXPECT_TRUE(same(lane(s.per, l), want.per));
    EXPECT_TRUE(same(lane(s.n, l), want.n));
  }
  linreg::store_states<L>(s, refs);
  for (std::size_t l = 0; l <= L; ++l) EXPECT_EQ(json::write(states[l]), json::write(before[l]));

  // One lane step: each lane equals the scalar update of its state.
  const auto fit = s.update(splat<lanes_t<L>>(7.0), splat<lanes_t<L>>(2.0));
  linreg::store_states<L>(s, refs);
  for (std::size_t l = 0; l <= L; ++l) {
    linreg::State want = before[l];
    if (l < n) {
      const auto f = want.update(7.0, 2.0);
      EXPECT_TRUE(same(lane(fit.value, l), f.value));
      EXPECT_TRUE(same(lane(fit.forecast(), l), f.forecast()));
    }
    EXPECT_EQ(json::write(states[l]), json::write(want)) << "state " << l;
  }
}

TEST(RegressionLinreg, LaneFormGathersAndScatters) {
  check_lanes<1>();
  check_lanes<2>();
  check_lanes<4>();
  check_lanes<8>();
  check_lanes<16>();
}

// ============================================================ cross forms

TEST(RegressionCrossForm, Linreg) {
  for (const auto& c : std::vector<testing::CrossCase>{
           {"p14", {14.0}, {{5}, {14}, {2}, {30}, {2.9}}},
           {"p2", {2.0}, {{2}, {9}, {3}}},
           {"p50", {50.0}, {{50}, {7}, {4}}},
       })
    testing::check_cross_forms<LinregApi>(c);
}

TEST(RegressionCrossForm, Tsf) {
  for (const auto& c : std::vector<testing::CrossCase>{
           {"p14", {14.0}, {{5}, {14}, {2}, {30}, {2.9}}},
           {"p3", {3.0}, {{3}, {9}, {2}, {17}}},
       })
    testing::check_cross_forms<TsfApi>(c);
}

}  // namespace
}  // namespace ovira
