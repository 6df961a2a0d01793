// WMA, DEMA and TEMA: worked examples and state texts, error kinds of every
// form, output layouts of the batch forms (period 1 included), lane states,
// and the generic cross-form check with every combination of optional outputs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/weighted_averages/dema.hpp"
#include "indicators/weighted_averages/tema.hpp"
#include "indicators/weighted_averages/wma.hpp"

namespace ovira {
namespace {

using testing::Bools;
using testing::continued;
using testing::flags_of;
using testing::Got;
using testing::same_vecs;
using testing::to_vecs;
using testing::Vec;
using testing::whole;
// Non-finite values used as periods, inputs and expected outputs below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Adapters from the full cross-form macro, which check_cross_forms and call_form take as template
// arguments.
OVIRA_CROSS_FORM_API(WmaApi, ::ovira::wma);
OVIRA_CROSS_FORM_API(DemaApi, ::ovira::dema);
OVIRA_CROSS_FORM_API(TemaApi, ::ovira::tema);

// ---------------------------------------------------------------- references
//
// Straight transcriptions of the definitions, written without the library's
// drivers: the forms are compared against them, so a slot the library leaves
// unwritten shows up as a mismatch.

std::vector<Vec> ref_wma(const Vec& x, std::size_t p, bool with_sma) {
  // Seeds with bars 0..p-1: sum is their total, and ws weights them 1..p, oldest lightest. Bar 0
  // enters only this seed.
  const std::size_t n = x.size();
  double sum = 0.0, ws = 0.0;
  for (std::size_t i = 1; i <= p; ++i) {
    sum = sum + x[i - 1];
    ws = (static_cast<double>(i) * x[i - 1]) + ws;
  }
  // weights = 1 / (1 + 2 + ... + p), applied by multiplication; for p = 3 it is 2 / 12 = 1/6. mult
  // = 1/p gives the SMA.
  const double pf = static_cast<double>(p), mult = 1.0 / pf, weights = 2.0 / ((1.0 + pf) * pf);
  Vec w, s;
  for (std::size_t t = p; t < n; ++t) {
    // ws - sum lowers every weight by one, dropping the oldest bar, and p * x[t] adds bar t at the
    // top weight. Worked for bars 1..5 with p = 3: the seed gives sum 6 and ws 14. At t = 3, ws =
    // 14 - 6 + 12 = 20 and the output is 20/6 = 3.333..., then sum = 6 + 4 - 1 = 9 and the SMA is
    // 3.
    ws = (ws - sum) + (pf * x[t]);
    w.push_back(weights * ws);
    sum = sum + (x[t] - x[t - p]);
    if (with_sma) s.push_back(mult * sum);
  }
  // One value per bar from bar p, so n - p values; the second vector is empty without the flag.
  return {w, s};
}

// The three chained averages; DEMA is its first two stages.
struct RefEmas {
  double e, e2, e3, a, i;
  // Each step is one fused multiply-add, rounding once. The bitwise comparisons against the
  // library rest on this exact form.
  void s1(double x) { e = std::fma(e, i, x * a); }
  void s2() { e2 = std::fma(e2, i, a * e); }
  // DEMA = 2e - e2 and TEMA = 3e - 3e2 + e3, both computed with fused steps too.
  double d() const { return std::fma(e, 2.0, -e2); }
  void s3() { e3 = std::fma(e3, i, a * e2); }
  double t() const { return std::fma(e, 3.0, std::fma(e2, -3.0, e3)); }
};

// alpha = 2 / (p + 1). e starts at bar 0 and steps over bars 1..p-1, then e2 starts equal to e. i
// is filled after the aggregate because it needs a.
RefEmas ref_start(const Vec& x, std::size_t p) {
  RefEmas r{x[0], 0, 0, 2.0 / (static_cast<double>(p) + 1.0), 0};
  r.i = 1.0 - r.a;
  for (std::size_t b = 1; b < p; ++b) r.s1(x[b]);
  r.e2 = r.e;
  return r;
}

std::vector<Vec> ref_dema(const Vec& x, std::size_t p, bool with_ema) {
  const std::size_t n = x.size();
  // Worked for 10..14 with p = 3 (alpha 1/2): e seeds through 10, 10.5, 11.25, and e2 = 11.25. Bar
  // 3 gives e 12.125 and e2 11.6875. Bar 4 gives e 13.0625, e2 12.375 and DEMA 26.125 - 12.375 =
  // 13.75.
  RefEmas r = ref_start(x, p);
  Vec d, e;
  // Warm-up: both averages step with no DEMA value; the loop is empty when p < 3.
  for (std::size_t b = p; b + 2 < 2 * p; ++b) {  // bars p .. 2p - 3
    r.s1(x[b]);
    r.s2();
    if (with_ema) e.push_back(r.e);
  }
  // From bar 2p - 2 on; for p = 1 that is bar 0 once more.
  for (std::size_t b = 2 * p - 2; b < n; ++b) {
    r.s1(x[b]);
    r.s2();
    // DEMA gives n - 2p + 2 values: for p = 3 over five bars only bar 4 gives one, and p = 1 gives
    // one per bar, bar 0 included.
    d.push_back(r.d());
    // The EMA output starts at bar p, so n - p values; with p = 1, bar 0's second step is not
    // reported.
    if (with_ema && b >= p) e.push_back(r.e);
  }
  return {d, e};
}

std::vector<Vec> ref_tema(const Vec& x, std::size_t p, bool with_dema, bool with_ema) {
  const std::size_t n = x.size();
  RefEmas r = ref_start(x, p);
  Vec t, d, e;
  std::size_t b = p;
  for (; b + 2 < 2 * p; ++b) {  // bars p .. 2p - 3
    r.s1(x[b]);
    r.s2();
    if (with_ema) e.push_back(r.e);
  }
  // Bar 2p - 2 seeds the third average; for p = 1 that is bar 0 once more.
  b = 2 * p - 2;
  // Bar 2p - 2 steps both averages and may give the first DEMA value. For p = 1 that value is left
  // to the loop, which steps bar 0 again.
  r.s1(x[b]);
  r.s2();
  if (with_dema && p > 1) d.push_back(r.d());
  if (with_ema && b >= p) e.push_back(r.e);
  // The third average starts equal to the second.
  r.e3 = r.e2;
  // p = 1 restarts at bar 0, so bar 0 goes through three steps in all. With alpha 1, i = 0, and an
  // infinite bar 0 makes inf * 0 turn every average into NaN.
  for (b = (p == 1 ? 0 : b + 1); b < n; ++b) {
    r.s1(x[b]);
    r.s2();
    r.s3();
    // TEMA starts at bar 3p - 3, giving n - 3p + 3 values; for p = 3 over seven bars only bar 6
    // gives one.
    if (b + 3 >= 3 * p) t.push_back(r.t());
    if (with_dema) d.push_back(r.d());
    if (with_ema && b >= p) e.push_back(r.e);
  }
  return {t, d, e};
}

// ---------------------------------------------------------------- examples

TEST(WeightedAveragesExamples, ValuesAndStateTexts) {
  const Vec ramp5 = {1, 2, 3, 4, 5};
  const Vec ramp7 = {10, 11, 12, 13, 14, 15, 16};
  const Vec ramp5b = {10, 11, 12, 13, 14};
  struct Row {
    const char* name;
    std::function<Got()> run;
    std::vector<Vec> want;
    std::string state;  // empty: not compared
  };
  // Worked: after bars 1..5, real holds the last p bars, the SMA sum is 3 + 4 + 5 = 12, and the
  // weighted sum is 1*3 + 2*4 + 3*5 = 26. The inner period is written as a float, the outer one as
  // an integer.
  const std::string wma3 =
      R"({"real":[3.0,4.0,5.0],"state":{"sma_state":{"sum":12.0,"multiplier":0.3333333333333333,"state":null},)"
      R"("weighted_sum":26.0,"period":3.0,"weights":0.16666666666666666},"period":3})";
  // Appending [6] gives weighted sum 26 - 12 + 3*6 = 32, so 32/6 = 5.333.... With p = 1 the weight
  // is 1 and each output is its own bar.
  const Row rows[] = {
      // The weights multiply (1/6 as 0.16666666666666666), they do not divide.
      {"wma p3", [&] { return whole<WmaApi>(ramp5, {3.0}, {1}); },
       {{3.333333333333333, 4.333333333333333}, {3, 4}}, wma3},
      {"wma p3 then [6]", [&] { return continued<WmaApi>(ramp5, {6}, {3.0}, {1}); },
       {{5.333333333333333}, {5}},
       R"({"real":[4.0,5.0,6.0],"state":{"sma_state":{"sum":15.0,"multiplier":0.3333333333333333,"state":null},)"
       R"("weighted_sum":32.0,"period":3.0,"weights":0.16666666666666666},"period":3})"},
      {"wma p1", [&] { return whole<WmaApi>(ramp5, {1.0}, {1}); }, {{2, 3, 4, 5}, {2, 3, 4, 5}}, ""},
      {"wma p2.9 is p2", [&] { return whole<WmaApi>(ramp5, {2.9}, {}); }, ref_wma(ramp5, 2, false), ""},
      {"wma sma flag second", [&] { return whole<WmaApi>(ramp5, {3.0}, {0, 1}); },
       {{3.333333333333333, 4.333333333333333}, {}}, ""},
      {"wma p+1 bars", [&] { return whole<WmaApi>({1, 2, 3, 4}, {3.0}, {}); }, {{3.333333333333333}, {}}, ""},
      // alpha = 1/2: every value is exact.
      {"dema p3 n5", [&] { return whole<DemaApi>(ramp5b, {3.0}, {1}); }, {{13.75}, {12.125, 13.0625}},
       R"({"ema_state":{"ema":13.0625,"inv_multiplier":0.5,"multiplier":0.5,"state":null},"ema2":12.375})"},
      {"dema p2", [&] { return whole<DemaApi>(ramp5b, {2.0}, {1}); }, ref_dema(ramp5b, 2, true), ""},
      {"dema p1 one bar", [&] { return whole<DemaApi>({7.5}, {1.0}, {1}); }, {{7.5}, {}}, ""},
      {"dema p1 two bars", [&] { return whole<DemaApi>({7.5, -2}, {1.0}, {1}); }, {{7.5, -2}, {-2}}, ""},
      {"tema p3 n7", [&] { return whole<TemaApi>(ramp7, {3.0}, {1, 1}); },
       {{16.16796875}, {13.75, 14.859375, 15.921875}, {12.125, 13.0625, 14.03125, 15.015625}},
       R"({"dema_state":{"ema_state":{"ema":15.015625,"inv_multiplier":0.5,"multiplier":0.5,"state":null},)"
       R"("ema2":14.109375},"ema3":13.44921875})"},
      // Flag 0 asks for dema, flag 1 for ema: the order of the outputs.
      {"tema dema only", [&] { return whole<TemaApi>(ramp7, {3.0}, {1}); },
       {{16.16796875}, {13.75, 14.859375, 15.921875}, {}}, ""},
      {"tema ema only", [&] { return whole<TemaApi>(ramp7, {3.0}, {0, 1}); },
       {{16.16796875}, {}, {12.125, 13.0625, 14.03125, 15.015625}}, ""},
      {"tema p1", [&] { return whole<TemaApi>({4, -1, 2.5}, {1.0}, {1, 1}); }, {{4, -1, 2.5}, {4, -1, 2.5}, {-1, 2.5}}, ""},
      {"tema p2", [&] { return whole<TemaApi>(ramp7, {2.0}, {1, 1}); }, ref_tema(ramp7, 2, true, true), ""},
      // Bar 0 is stepped once more after seeding: an infinite first bar
      // turns every average into NaN.
      {"tema p1 infinite bar 0", [&] { return whole<TemaApi>({kInf, 1, 2}, {1.0}, {1, 1}); },
       {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, {kNaN, kNaN}}, ""},
  };
  // In the rows above, period 2.9 runs as 2. WMA's SMA output follows position 0 of the flags
  // only, so flags {0, 1} leave it empty.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Got g = r.run();
    ASSERT_TRUE(g.ok) << static_cast<int>(g.error);
    // NaN rows compare by class, the rest bit for bit.
    std::vector<Vec> got = g.outputs, want = r.want;
    // Every NaN on both sides becomes kNaN, so rows where infinities produce NaN match whatever
    // NaN bits the library leaves.
    for (auto* vs : {&got, &want})
      for (Vec& v : *vs)
        for (double& e : v)
          if (std::isnan(e)) e = kNaN;
    EXPECT_TRUE(same_vecs(got, want));
    if (!r.state.empty()) {
      EXPECT_EQ(g.state, r.state);
    }
  }
}

TEST(WeightedAveragesExamples, LongerSeriesMatchTheDefinitions) {
  // 60 bars cover TEMA's 3p - 2 = 55 for p = 19.
  const Vec x = testing::random_walk(60, 5);
  for (std::size_t p : {1u, 2u, 3u, 7u, 19u}) {
    SCOPED_TRACE("p = " + std::to_string(p));
    const double o = static_cast<double>(p);
    for (const Bools& f : {Bools{}, Bools{1}}) {
      // WMA and DEMA take one optional output; an empty flag list asks for none.
      EXPECT_TRUE(same_vecs(whole<WmaApi>(x, {o}, f).outputs, ref_wma(x, p, !f.empty())));
      EXPECT_TRUE(same_vecs(whole<DemaApi>(x, {o}, f).outputs, ref_dema(x, p, !f.empty())));
    }
    // All four combinations of TEMA's flags: position 0 asks for DEMA, position 1 for EMA.
    for (const Bools& f : {Bools{0, 0}, Bools{1, 0}, Bools{0, 1}, Bools{1, 1}})
      EXPECT_TRUE(same_vecs(whole<TemaApi>(x, {o}, f).outputs, ref_tema(x, p, f[0], f[1])));
  }
}

// The state texts: writer, reader rules and messages.
TEST(WeightedAveragesJson, TextsAndReaderMessages) {
  // Fields in order: ema_state {ema, inv_multiplier, multiplier, state}, then ema2.
  const dema::State d{{11.25, 0.5, 0.5, {}}, 10.875};
  const std::string dtext = R"({"ema_state":{"ema":11.25,"inv_multiplier":0.5,"multiplier":0.5,"state":null},"ema2":10.875})";
  EXPECT_EQ(json::write(d), dtext);
  EXPECT_EQ(json::write(tema::State{d, 10.5}), R"({"dema_state":)" + dtext + R"(,"ema3":10.5})");

  // An empty error means the text must read. Keys in any order, unknown keys with nested values,
  // and the array form are accepted. Messages end with the line and column where reading stopped.
  const testing::TextRow dema_rows[] = {
      {R"({"ema2":10.875,"ema_state":{"multiplier":0.5,"state":null,"ema":11.25,"inv_multiplier":0.5}})", ""},
      {R"({"x":[1,{"y":null}],"ema_state":{"ema":11.25,"inv_multiplier":0.5,"multiplier":0.5,"state":null},"ema2":10.875})", ""},
      {"[[11.25,0.5,0.5,null],10.875]", ""},
      {"[[11.25,0.5,0.5,null],10.875] \n\t\r", ""},
      {R"({"ema_state":[11.25,0.5,0.5,null],"ema2":10.875,"ema2":1})", "duplicate field `ema2` at line 1 column 55"},
      {R"({"ema_state":[11.25,0.5,0.5,null]})", "missing field `ema2` at line 1 column 34"},
      {"{}", "missing field `ema_state` at line 1 column 2"},
      {"[[11.25,0.5,0.5,null]]", "invalid length 1, expected struct State with 2 elements at line 1 column 22"},
      {"[[11.25,0.5,0.5,null],10.875,1]", "trailing characters at line 1 column 30"},
      {"[[11.25,0.5,0.5,null],10.875,]", "trailing comma at line 1 column 30"},
      {"[[11.25,0.5,0.5,null],10.875] []", "trailing characters at line 1 column 31"},
      {R"("x")", "invalid type: string \"x\", expected struct State at line 1 column 3"},
      {"3", "invalid type: integer `3`, expected struct State at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected struct State at line 1 column 4"},
      {"null", "invalid type: null, expected struct State at line 1 column 4"},
  };
  testing::check_text_rows<dema::State>(dema_rows, dtext);

  // A non-finite value is written as null and reads back as NaN.
  dema::State nan_state = d;
  nan_state.ema2 = kNaN;
  const std::string nan_text = json::write(nan_state);
  EXPECT_EQ(nan_text, R"({"ema_state":{"ema":11.25,"inv_multiplier":0.5,"multiplier":0.5,"state":null},"ema2":null})");
  auto back = json::read<dema::State>(nan_text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(std::isnan(back.value().ema2));
  // Rewriting the read-back state gives the same text, so a NaN field round-trips through null.
  EXPECT_EQ(json::write(back.value()), nan_text);

  // TEMA (and TRIX) states: nested forms, keys in any order.
  auto t = json::read<tema::State>(R"({"ema3":10.5,"dema_state":[[11.25,0.5,0.5,null],10.875]})");
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(json::write(t.value()), json::write(tema::State{d, 10.5}));

  // WMA: the outer period is an unsigned integer, the inner one a float.
  const std::string inner =
      R"({"sma_state":{"sum":12.0,"multiplier":0.3333333333333333,"state":null},"weighted_sum":26.0,"period":3,"weights":0.16666666666666666})";
  // The inner text writes its period as integer 3 and is accepted. The first column only keys one
  // edit of the base text below, with "" meaning no edit.
  const testing::TextRow wma_rows[] = {
      {"", ""},  // the inner period given as 3 instead of 3.0
      {"period:3.0", "invalid type: floating point `3.0`, expected u64"},
      {"period:-1", "invalid value: integer `-1`, expected u64"},
      {"real:2", "invalid state: `real` holds 2 values, expected `period` 3"},
      {"period:0", "invalid state: `period` is 0, expected at least 1"},
      {"mismatch", "invalid state: `state.period` does not match `period` 4"},
  };
  for (const testing::TextRow& r : wma_rows) {
    SCOPED_TRACE(r.text);
    const std::string key = r.text;
    // Base text: real [3, 4, 5], outer period 3 and the inner state.
    std::string real = "[3.0,4.0,5.0]", period = "3", st = inner;
    if (key == "period:3.0") period = "3.0";
    if (key == "period:-1") period = "-1";
    if (key == "real:2") real = "[4.0,5.0]";
    // Period 0 with no values agrees with real's count but fails the lower bound of 1.
    if (key == "period:0") real = "[]", period = "0";
    // Four values and period 4 agree with each other but not with the inner period 3.
    if (key == "mismatch") real = "[2.0,3.0,4.0,5.0]", period = "4";
    const std::string text = R"({"real":)" + real + R"(,"state":)" + st + R"(,"period":)" + period + "}";
    auto got = json::read<wma::IndicatorState>(text);
    if (r.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      // The writer puts the inner period back as 3.0.
      EXPECT_EQ(json::write(got.value()), R"({"real":[3.0,4.0,5.0],"state":)" + std::string(
          R"({"sma_state":{"sum":12.0,"multiplier":0.3333333333333333,"state":null},"weighted_sum":26.0,"period":3.0,"weights":0.16666666666666666})") +
          R"(,"period":3})");
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().substr(0, r.error.size()), r.error);
      // Every refusal also carries a position.
      EXPECT_NE(got.error().find(" at line 1 column "), std::string::npos);
    }
  }
  auto bad = json::read<wma::IndicatorState>("null");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid type: null, expected struct IndicatorState at line 1 column 4");
  // wma::State in array form needs four elements.
  EXPECT_EQ(json::read<wma::State>("[]").error(), "invalid length 0, expected struct State with 4 elements at line 1 column 2");
}

// ---------------------------------------------------------------- errors

TEST(WeightedAveragesErrors, KindsOfEveryForm) {
  constexpr auto OK = testing::kOk;
  constexpr auto NED = IndicatorError::NotEnoughData, IO = IndicatorError::InvalidOptions;
  using testing::call_form;
  // The columns after the option sets are whole input, by asset and by option. WMA needs p + 1
  // bars, DEMA 2p - 1 and TEMA 3p - 2, so p3 needs 4 and 5 bars and p5 needs 13. In the two-set
  // rows, only the by-option column ever differs from what the first set alone gives.
  const testing::ErrorRow rows[] = {
      // WMA: whole-input tests the period first, the batch forms the lengths.
      {"wma p3 len 4", call_form<WmaApi>, 4, {{3}}, OK, OK, OK},
      {"wma p3 len 3", call_form<WmaApi>, 3, {{3}}, NED, NED, NED},
      {"wma 0.99", call_form<WmaApi>, 5, {{0.99}}, IO, IO, IO},
      {"wma 0.5 empty", call_form<WmaApi>, 0, {{0.5}}, IO, NED, NED},
      {"wma -3", call_form<WmaApi>, 5, {{-3}}, IO, IO, IO},
      {"wma NaN", call_form<WmaApi>, 0, {{kNaN}}, IO, IO, IO},
      {"wma 1e30", call_form<WmaApi>, 50, {{1e30}}, NED, NED, NED},
      {"wma sets 10,0 len 5", call_form<WmaApi>, 5, {{10}, {0}}, NED, NED, NED},
      {"wma sets 3,0 len 5", call_form<WmaApi>, 5, {{3}, {0}}, OK, OK, IO},
      // DEMA: the batch forms turn a period below 1 into an unattainable
      // length, so only a non-finite period is InvalidOptions there.
      {"dema p3 len 5", call_form<DemaApi>, 5, {{3}}, OK, OK, OK},
      {"dema p3 len 4", call_form<DemaApi>, 4, {{3}}, NED, NED, NED},
      {"dema 0.5", call_form<DemaApi>, 50, {{0.5}}, IO, NED, NED},
      {"dema NaN", call_form<DemaApi>, 50, {{kNaN}}, IO, IO, IO},
      {"dema NaN short", call_form<DemaApi>, 0, {{kNaN}}, IO, IO, IO},
      {"dema inf", call_form<DemaApi>, 50, {{kInf}}, IO, IO, IO},
      {"dema 1e30", call_form<DemaApi>, 50, {{1e30}}, NED, NED, NED},
      {"dema sets 3,0.5", call_form<DemaApi>, 50, {{3}, {0.5}}, OK, OK, NED},
      {"dema sets 3,NaN short", call_form<DemaApi>, 2, {{3}, {kNaN}}, NED, NED, IO},
      // TEMA: a period below 1 is InvalidOptions in every form, whatever the
      // lengths; by option tests the lengths of the valid sets first.
      {"tema p5 len 13", call_form<TemaApi>, 13, {{5}}, OK, OK, OK},
      {"tema p5 len 12", call_form<TemaApi>, 12, {{5}}, NED, NED, NED},
      {"tema 0.5", call_form<TemaApi>, 20, {{0.5}}, IO, IO, IO},
      {"tema 0 empty", call_form<TemaApi>, 0, {{0}}, IO, IO, IO},
      {"tema -1", call_form<TemaApi>, 20, {{-1}}, IO, IO, IO},
      {"tema NaN", call_form<TemaApi>, 20, {{kNaN}}, IO, IO, IO},
      {"tema inf", call_form<TemaApi>, 20, {{kInf}}, IO, IO, IO},
      {"tema -inf short", call_form<TemaApi>, 0, {{-kInf}}, IO, IO, IO},
      {"tema 1e30", call_form<TemaApi>, 20, {{1e30}}, NED, NED, NED},
      {"tema sets 5,0.5", call_form<TemaApi>, 20, {{5}, {0.5}}, OK, OK, IO},
      {"tema sets 5,0.5 short", call_form<TemaApi>, 12, {{5}, {0.5}}, NED, NED, NED},
      {"tema sets 5,NaN short", call_form<TemaApi>, 12, {{5}, {kNaN}}, NED, NED, IO},
  };
  testing::check_error_rows(rows);
}

TEST(WeightedAveragesErrors, EmptyContinuationLeavesTheStateAlone) {
  const Vec x = testing::random_walk(30, 2);
  // none is an empty Series, and {&s, 1} wraps one series as the input list.
  const Series s(x), none;
  auto w = wma::indicator({&s, 1}, Vec{4.0}, {});
  auto d = dema::indicator({&s, 1}, Vec{4.0}, {});
  auto t = tema::indicator({&s, 1}, Vec{4.0}, {});
  ASSERT_TRUE(w.ok() && d.ok() && t.ok());
  // Snapshots as text, compared again after the failed empty continuations.
  const std::string before[] = {json::write(w->state), json::write(d->state), json::write(t->state)};
  EXPECT_EQ(wma::batch(w->state, {&none, 1}, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(dema::batch(d->state, {&none, 1}, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(tema::batch(t->state, {&none, 1}, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(json::write(w->state), before[0]);
  EXPECT_EQ(json::write(d->state), before[1]);
  EXPECT_EQ(json::write(t->state), before[2]);
}

TEST(WeightedAveragesErrors, MinData) {
  struct Row {
    double period;
    std::uint64_t wma, dema, tema;
  };
  // The period is cut to an integer: 14 and 14.9 give 15, 27 and 40; 5.9 gives 6, 9 and 13. For
  // 2^63, WMA's 2^63 + 1 still fits in uint64, while 2p - 1 overflows and saturates at kCountMax.
  const Row rows[] = {
      {14, 15, 27, 40},
      {14.9, 15, 27, 40},
      {1, 2, 1, 1},
      {5.9, 6, 9, 13},
      // A period that converts to 0 has no attainable requirement in DEMA and
      // TEMA; WMA's p + 1 stays 1.
      {0, 1, kCountMax, kCountMax},
      {-2, 1, kCountMax, kCountMax},
      {kNaN, 1, kCountMax, kCountMax},
      {1e20, kCountMax, kCountMax, kCountMax},
      {9223372036854775808.0, 9223372036854775809ull, kCountMax, kCountMax},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.period);
    const Vec o = {r.period};
    EXPECT_EQ(wma::min_data(o), r.wma);
    EXPECT_EQ(dema::min_data(o), r.dema);
    EXPECT_EQ(tema::min_data(o), r.tema);
  }
}

// ---------------------------------------------------------------- batch layouts

// Every output of every series equals the definition, so no slot is left
// unwritten (the references are alive while the batch forms allocate).
template <std::size_t N>
void check_batches_against_references(const std::vector<Vec>& assets, const std::vector<double>& periods,
                                      const Bools& f, bool with_wma = true) {
  // Missing flags count as off.
  const bool f0 = !f.empty() && f[0], f1 = f.size() > 1 && f[1];
  // Series views over the assets, each wrapped as a one-input set.
  std::vector<Series> views(assets.begin(), assets.end());
  std::vector<Inputs> in;
  for (const Series& v : views) in.push_back({&v, 1});
  for (double p : periods) {
    SCOPED_TRACE("by asset, N = " + std::to_string(N) + ", p = " + std::to_string(p));
    // Truncated as the library truncates, so period 1.5 is compared against the period-1
    // reference.
    const auto q = static_cast<std::size_t>(p);
    std::vector<std::vector<Vec>> rw, rd, rt;
    for (const Vec& a : assets) {
      if (with_wma) rw.push_back(ref_wma(a, q, f0));
      rd.push_back(ref_dema(a, q, f0));
      rt.push_back(ref_tema(a, q, f0, f1));
    }
    const Vec o = {p};
    auto d = dema::by_asset<N>(in, o, flags_of(f));
    auto t = tema::by_asset<N>(in, o, flags_of(f));
    ASSERT_TRUE(d.ok() && t.ok());
    if (with_wma) {
      auto w = wma::by_asset<N>(in, o, flags_of(f));
      ASSERT_TRUE(w.ok());
      for (std::size_t k = 0; k < N; ++k) EXPECT_TRUE(same_vecs(to_vecs(w->outputs[k]), rw[k])) << "wma asset " << k;
    }
    for (std::size_t k = 0; k < N; ++k) {
      EXPECT_TRUE(same_vecs(to_vecs(d->outputs[k]), rd[k])) << "dema asset " << k;
      EXPECT_TRUE(same_vecs(to_vecs(t->outputs[k]), rt[k])) << "tema asset " << k;
    }
  }
  // By option: the periods cycled over N sets, on the longest asset.
  SCOPED_TRACE("by option, N = " + std::to_string(N));
  // In EveryOutputSlotIsWritten, assets[0] is the longest asset of each call, at 40 bars.
  const Vec& x = assets[0];
  std::vector<Vec> sets;
  // Set k takes periods[k % periods.size()], so the periods repeat when N exceeds their number.
  for (std::size_t k = 0; k < N; ++k) sets.push_back({periods[k % periods.size()]});
  const std::vector<Options> o(sets.begin(), sets.end());
  const Series xs(x);
  auto d = dema::by_option<N>({&xs, 1}, o, flags_of(f));
  auto t = tema::by_option<N>({&xs, 1}, o, flags_of(f));
  ASSERT_TRUE(d.ok() && t.ok());
  if (with_wma) {
    auto w = wma::by_option<N>({&xs, 1}, o, flags_of(f));
    ASSERT_TRUE(w.ok());
    for (std::size_t k = 0; k < N; ++k)
      EXPECT_TRUE(same_vecs(to_vecs(w->outputs[k]), ref_wma(x, static_cast<std::size_t>(sets[k][0]), f0)))
          << "wma set " << k;
  }
  for (std::size_t k = 0; k < N; ++k) {
    const auto q = static_cast<std::size_t>(sets[k][0]);
    EXPECT_TRUE(same_vecs(to_vecs(d->outputs[k]), ref_dema(x, q, f0))) << "dema set " << k;
    EXPECT_TRUE(same_vecs(to_vecs(t->outputs[k]), ref_tema(x, q, f0, f1))) << "tema set " << k;
  }
}

TEST(WeightedAveragesBatch, EveryOutputSlotIsWritten) {
  // Period 1 among the periods: its `ema` output starts one bar after the
  // main one, and its lanes start after the warm-up's own step of bar 0.
  const std::vector<double> periods = {1, 2, 3, 1.5, 7};
  std::vector<Vec> assets;
  // Asset k has 40 - k bars, except asset 3 with 19, which is exactly TEMA's 3 * 7 - 2 for period
  // 7.
  for (std::size_t k = 0; k < 16; ++k) assets.push_back(testing::random_walk(k == 3 ? 19 : 40 - k, 40 + k));
  for (const Bools& f : {Bools{}, Bools{1}, Bools{0, 1}, Bools{1, 1}}) {
    check_batches_against_references<2>({assets.begin(), assets.begin() + 2}, periods, f);
    check_batches_against_references<4>({assets.begin(), assets.begin() + 4}, periods, f);
    check_batches_against_references<16>(assets, periods, f);
  }
  // Period 1 on one-bar assets (too short for WMA): the lanes have nothing
  // left to do.
  const std::vector<Vec> tiny = {{3.5}, {-1}};
  // Only DEMA and TEMA run here, since one bar is below WMA's p + 1 = 2.
  check_batches_against_references<2>(tiny, {1}, {1, 1}, false);
}

TEST(WeightedAveragesBatch, OutputLengthsOfTheRoadTrainRuns) {
  struct Row {
    const char* name;
    std::function<std::vector<std::vector<std::size_t>>()> run;
    std::vector<std::vector<std::size_t>> want;  // per series, per output
  };
  const Bools all = {1, 1};
  // Builds walks of the given lengths. An error returns an empty result, which then differs from
  // want.
  auto by_asset_lengths = [&](auto fn, std::vector<std::size_t> lens, double p) {
    std::vector<Vec> data;
    for (std::size_t i = 0; i < lens.size(); ++i) data.push_back(testing::random_walk(lens[i], 60 + i));
    std::vector<Series> v(data.begin(), data.end());
    std::vector<Inputs> in;
    for (const Series& s : v) in.push_back({&s, 1});
    auto r = fn(in, Vec{p});
    std::vector<std::vector<std::size_t>> out;
    if (!r) return out;
    for (const auto& set : r->outputs) {
      out.emplace_back();
      for (const OutVec& o : set) out.back().push_back(o.size());
    }
    return out;
  };
  auto by_option_lengths = [&](auto fn, std::size_t n, std::vector<double> periods) {
    const Vec x = testing::random_walk(n, 61);
    const Series s(x);
    std::vector<Vec> sets;
    for (double p : periods) sets.push_back({p});
    const std::vector<Options> o(sets.begin(), sets.end());
    auto r = fn(Inputs{&s, 1}, o);
    std::vector<std::vector<std::size_t>> out;
    if (!r) return out;
    for (const auto& set : r->outputs) {
      out.emplace_back();
      for (const OutVec& v : set) out.back().push_back(v.size());
    }
    return out;
  };
  // Lengths per series: WMA gives n - p for both outputs; DEMA gives n - 2p + 2 and n - p; TEMA
  // gives n - 3p + 3, n - 2p + 2 and n - p. Worked: TEMA p5 over 100 bars gives 88, 92, 95, and p
  // = 1 over 4 bars gives 4, 4, 3.
  const Row rows[] = {
      {"wma by asset p10, 100 and 60 bars",
       [&] { return by_asset_lengths([&](auto in, auto o) { return wma::by_asset<2>(in, o, flags_of(all)); }, {100, 60}, 10); },
       {{90, 90}, {50, 50}}},
      {"dema by asset p5, 10 and 20 bars",
       [&] { return by_asset_lengths([&](auto in, auto o) { return dema::by_asset<2>(in, o, flags_of(all)); }, {10, 20}, 5); },
       {{2, 5}, {12, 15}}},
      {"tema by asset p5, 100 and 60 bars",
       [&] { return by_asset_lengths([&](auto in, auto o) { return tema::by_asset<2>(in, o, flags_of(all)); }, {100, 60}, 5); },
       {{88, 92, 95}, {48, 52, 55}}},
      {"tema by asset p1, 4 and 1 bars",
       [&] { return by_asset_lengths([&](auto in, auto o) { return tema::by_asset<2>(in, o, flags_of(all)); }, {4, 1}, 1); },
       {{4, 4, 3}, {1, 1, 0}}},
      {"dema by option 2 and 5 over 30 bars",
       [&] { return by_option_lengths([&](auto in, auto o) { return dema::by_option<2>(in, o, flags_of(all)); }, 30, {2, 5}); },
       {{28, 28}, {22, 25}}},
      {"tema by option 3 and 5 over 20 bars",
       [&] { return by_option_lengths([&](auto in, auto o) { return tema::by_option<2>(in, o, flags_of(all)); }, 20, {3, 5}); },
       {{14, 16, 17}, {8, 12, 15}}},
      {"tema by option 1 and 4 over 10 bars",
       [&] { return by_option_lengths([&](auto in, auto o) { return tema::by_option<2>(in, o, flags_of(all)); }, 10, {1, 4}); },
       {{10, 10, 9}, {1, 4, 6}}},
      {"wma by option 5 and 10 over 30 bars",
       [&] { return by_option_lengths([&](auto in, auto o) { return wma::by_option<2>(in, o, flags_of(all)); }, 30, {5, 10}); },
       {{25, 25}, {20, 20}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.run(), r.want);
  }
}

// Sixteen periods joining one by one: states come back in option-set order
// and every set equals its whole-input run.
TEST(WeightedAveragesBatch, SixteenPeriodsJoinInOrder) {
  const Vec x = testing::random_walk(100, 8);
  const Series s(x);
  std::vector<Vec> sets;
  // Periods run from 17 down to 2, so the sets arrive longest first. 100 bars exceed TEMA's
  // largest need, 3 * 17 - 2 = 49.
  for (int p = 17; p >= 2; --p) sets.push_back({static_cast<double>(p)});
  const std::vector<Options> o(sets.begin(), sets.end());
  const Bools f = {1, 1};
  auto t = tema::by_option<16>({&s, 1}, o, flags_of(f));
  ASSERT_TRUE(t.ok());
  for (std::size_t k = 0; k < 16; ++k) {
    auto w = tema::indicator({&s, 1}, sets[k], flags_of(f));
    ASSERT_TRUE(w.ok());
    EXPECT_TRUE(testing::same_outputs(t->outputs[k], w->outputs)) << "set " << k;
    // States are compared as written text.
    EXPECT_EQ(json::write(t->states[k]), json::write(w->state)) << "set " << k;
  }
}

// ---------------------------------------------------------------- lane states

TEST(WeightedAveragesLanes, GatherZeroFillsScatterWritesOnlyTheAverages) {
  // Three states for four lanes, so the fourth lane has no source.
  tema::State a{{{1.5, 0.75, 0.25, {}}, 2.5}, 3.5}, b{{{-1, 0.5, 0.5, {}}, -2}, -3}, c{{{7, 0, 1, {}}, 8}, 9};
  std::array<tema::State*, 3> refs = {&a, &b, &c};
  tema::SimdState<4> s = tema::load_states<4>(refs);
  const ema::SimdState<4>& e = s.dema_state.ema_state;
  // Rows are ema, inv_multiplier, multiplier, ema2 and ema3; columns are lanes, with lane 3
  // zero-filled.
  const double want[5][4] = {{1.5, -1, 7, 0}, {0.75, 0.5, 0, 0}, {0.25, 0.5, 1, 0}, {2.5, -2, 8, 0}, {3.5, -3, 9, 0}};
  const Lanes<4>* fields[5] = {&e.ema, &e.inv_multiplier, &e.multiplier, &s.dema_state.ema2, &s.ema3};
  for (std::size_t f = 0; f < 5; ++f)
    for (std::size_t l = 0; l < 4; ++l) EXPECT_EQ(fields[f]->get(l), want[f][l]) << "field " << f << " lane " << l;

  // Changed averages and multipliers: only the averages go back.
  s.dema_state.ema_state.ema = Lanes<4>::splat(10);
  s.dema_state.ema_state.multiplier = Lanes<4>::splat(11);
  s.dema_state.ema_state.inv_multiplier = Lanes<4>::splat(12);
  s.dema_state.ema2 = Lanes<4>::splat(13);
  s.ema3 = Lanes<4>::splat(14);
  // Writes back to the three referenced states only.
  tema::store_states<4>(s, refs);
  for (const tema::State* t : {&a, &b, &c}) {
    EXPECT_EQ(t->dema_state.ema_state.ema, 10);
    EXPECT_EQ(t->dema_state.ema2, 13);
    EXPECT_EQ(t->ema3, 14);
  }
  // The multipliers keep their original values: 0.25 for a, 0.5 for b.
  EXPECT_EQ(a.dema_state.ema_state.multiplier, 0.25);
  EXPECT_EQ(b.dema_state.ema_state.inv_multiplier, 0.5);

  // A gather and a scatter with nothing in between change nothing.
  wma::State w{{12, 1.0 / 3, {}}, 26, 3, 1.0 / 6};
  const std::string w_before = json::write(w);
  std::array<wma::State*, 1> wr = {&w};
  // A round trip with one state in a two-lane pack.
  wma::store_states<2>(wma::load_states<2>(wr), wr);
  EXPECT_EQ(json::write(w), w_before);
  dema::State dm{{1, 0.5, 0.5, {}}, 2};
  std::array<dema::State*, 1> dr = {&dm};
  // A one-lane pack: ema2 goes back, but the multiplier set to 9 does not.
  dema::SimdState<1> one = dema::load_states<1>(dr);
  EXPECT_EQ(one.ema2, 2);
  one.ema2 = 4;
  one.ema_state.multiplier = 9;
  dema::store_states<1>(one, dr);
  EXPECT_EQ(dm.ema2, 4);
  EXPECT_EQ(dm.ema_state.multiplier, 0.5);
}

// ---------------------------------------------------------------- cross-form

TEST(WeightedAveragesCrossForm, AllForms) {
  using testing::CrossCase;
  // Each case gives its own period, then option sets that include period 1, a fractional 2.9, and
  // periods shorter and longer than its own.
  const std::vector<CrossCase> cases = {
      {"period 14", {14.0}, {{5}, {14}, {1}, {30}, {2.9}, {14}, {7}, {2}}},
      {"period 1", {1.0}, {{1}, {2}, {1}, {3}}},
      {"period 2", {2.0}, {{2}, {1}}},
      {"period 2.9", {2.9}, {{3}, {1}, {2}}},
      {"long period", {60.0}, {{60}, {59}, {3}}},
  };
  for (const CrossCase& c : cases) {
    testing::check_cross_forms<WmaApi>(c);
    testing::check_cross_forms<DemaApi>(c);
    testing::check_cross_forms<TemaApi>(c);
  }
}

// Inputs with NaN and infinities run through every form alike.
TEST(WeightedAveragesCrossForm, NonFiniteInputs) {
  // non_finite_inputs replaces the default walk inputs for this case.
  testing::CrossCase c{"non-finite", {6.0}, {{6}, {1}, {11}}};
  c.make_inputs = testing::non_finite_inputs;
  testing::check_cross_forms<WmaApi>(c);
  testing::check_cross_forms<DemaApi>(c);
  testing::check_cross_forms<TemaApi>(c);
}

}  // namespace
}  // namespace ovira
