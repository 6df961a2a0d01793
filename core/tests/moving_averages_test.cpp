/*
 * Checks the sma, ema and wilders moving averages through the whole-input, by-asset, by-option and
 * scalar-loop drivers, mostly against exact bit patterns and exact state JSON text. Worked
 * examples pin outputs, weights, warm-up seeds and continuation from a saved state. A read table
 * pins which JSON texts are accepted and the exact error messages. Error tables pin which
 * IndicatorError wins when several checks fail in each form. PairDesc is a two-input descriptor
 * built from two SMA states; it drives the generic drivers through paths the single-input averages
 * never take and must match two separate SMA runs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/scalar_loop.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "indicators/moving_averages/wilders.hpp"

namespace ovira {
namespace {

using testing::same_bits;
using Vec = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 2^64, one past the largest std::uint64_t. It is a finite period that no count can hold, so the
// tables expect min_data to saturate to kCountMax and the drivers to report NotEnoughData rather
// than InvalidOptions.
constexpr double k2p64 = 18446744073709551616.0;

// Each line builds an Api type over one indicator's namespace. The tests call it as
// Api::indicator, Api::by_asset and Api::by_option, so one template check serves all three
// averages.
OVIRA_CROSS_FORM_API(SmaApi, ::ovira::sma);
OVIRA_CROSS_FORM_API(EmaApi, ::ovira::ema);
OVIRA_CROSS_FORM_API(WildersApi, ::ovira::wilders);

// Copies an output into a plain vector so it can be indexed and scanned with std::isnan.
Vec values(const OutVec& v) { return Vec(v.begin(), v.end()); }

// Runs one indicator over a single series with the single option {period} and no flags. The period
// stays a double so that fractional, negative and non-finite values reach the option checks
// unchanged.
template <class Api>
Result<Run<typename Api::State>> whole(const Vec& x, double period) {
  const Series s(x);
  const double o[] = {period};
  return Api::indicator({&s, 1}, o, {});
}

// ---------------------------------------------------------------- worked examples

struct Example {
  const char* indicator;
  // Passed as a double. The rows with 2.9 and 3.7 show it truncates toward zero: 2.9 gives the
  // same outputs and state as 2.
  double period;
  Vec real;
  // Expected output 0, compared through same_bits, so every printed digit matters.
  Vec outputs;
  const char* state_json;  // the final state's text
};

// A failing ASSERT returns from this helper only, so the caller's loop still runs the remaining
// examples, and the SCOPED_TRACE names the failing one.
template <class Api>
void check_example(const Example& e) {
  SCOPED_TRACE(std::string(e.indicator) + " period " + std::to_string(e.period));
  auto r = whole<Api>(e.real, e.period);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().outputs.size(), 1u);
  EXPECT_TRUE(same_bits(r.value().outputs[0].view(), e.outputs));
  EXPECT_EQ(json::write(r.value().state), e.state_json);
}

// SMA p=3 on 1..5 warms up on x[0..2], and the first output is at bar p: (2+3+4)/3 = 3. That gives
// n - p outputs, and x[0] is in none. EMA p=2 on 1,2,3: the seed 1 steps on 2 to
// 1.6666666666666665, then 1.6666666666666665*0.33333333333333337 + 3*0.6666666666666666 gives the
// one output 2.5555555555555554. Wilders p=3 on 1..4: the seed is 6/3 = 2, then
// 2*0.6666666666666666 + 4*0.33333333333333337 = 2.666666666666667. With p=1, EMA and Wilders
// output x[1..] unchanged.
TEST(MovingAveragesExamples, WholeInputOutputsAndStateTexts) {
  const Example examples[] = {
      {"sma", 3, {1, 2, 3, 4, 5}, {3.0, 4.0},
       R"({"real":[3.0,4.0,5.0],"state":{"sum":12.0,"multiplier":0.3333333333333333,"state":null},"period":3})"},
      // The running sum and the product with 1/p are part of the result.
      {"sma", 3, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}, {0.30000000000000004, 0.4, 0.5, 0.6000000000000001},
       R"({"real":[0.5,0.6,0.7],"state":{"sum":1.8000000000000003,"multiplier":0.3333333333333333,"state":null},"period":3})"},
      {"sma", 1, {100.1, 0.3, 5.7}, {0.29999999999999716, 5.6999999999999975},
       R"({"real":[5.7],"state":{"sum":5.6999999999999975,"multiplier":1.0,"state":null},"period":1})"},
      // Exactly p + 1 bars: one output, the mean of x[1..p].
      {"sma", 4, {1, 2, 4, 8, 16}, {7.5},
       R"({"real":[2.0,4.0,8.0,16.0],"state":{"sum":30.0,"multiplier":0.25,"state":null},"period":4})"},
      {"sma", 2.9, {1, 2, 3, 4, 5}, {2.5, 3.5, 4.5},
       R"({"real":[4.0,5.0],"state":{"sum":9.0,"multiplier":0.5,"state":null},"period":2})"},
      {"ema", 2, {1, 2, 3}, {2.5555555555555554},
       R"({"ema":2.5555555555555554,"inv_multiplier":0.33333333333333337,"multiplier":0.6666666666666666,"state":null})"},
      {"ema", 1, {3.25, -1.5, 7.0, 12345.5}, {-1.5, 7.0, 12345.5},
       R"({"ema":12345.5,"inv_multiplier":0.0,"multiplier":1.0,"state":null})"},
      {"ema", 2.9, {1, 2, 3}, {2.5555555555555554},
       R"({"ema":2.5555555555555554,"inv_multiplier":0.33333333333333337,"multiplier":0.6666666666666666,"state":null})"},
      {"wilders", 3, {1, 2, 3, 4}, {2.666666666666667},
       R"({"wilders":2.666666666666667,"multiplier":0.6666666666666666,"inv_multiplier":0.33333333333333337,"state":null})"},
      {"wilders", 3.7, {1, 2, 3, 4}, {2.666666666666667},
       R"({"wilders":2.666666666666667,"multiplier":0.6666666666666666,"inv_multiplier":0.33333333333333337,"state":null})"},
      {"wilders", 1, {3.25, -1.5, 7.0, 12345.5}, {-1.5, 7.0, 12345.5},
       R"({"wilders":12345.5,"multiplier":0.0,"inv_multiplier":1.0,"state":null})"},
  };
  // Dispatches on the name; a name matching none of the three runs no check.
  for (const Example& e : examples) {
    const std::string id = e.indicator;
    if (id == "sma") check_example<SmaApi>(e);
    if (id == "ema") check_example<EmaApi>(e);
    if (id == "wilders") check_example<WildersApi>(e);
  }
}

// The EMA multiplier matches 2/(p+1), and its inverse is 1 minus it, so p=2 gives
// 0.33333333333333337 rather than the nearest double to 1/3. The Wilders multiplier matches
// (p-1)/p with the same 1-minus inverse, e.g. 0.19999999999999996 at p=5. At p=1 both keep only
// the new value, since Wilders' multiplier is then 0.
TEST(MovingAveragesExamples, Weights) {
  struct W {
    std::uint64_t p;
    double ema_multiplier, ema_inv, wilders_multiplier, wilders_inv;
  };
  const W table[] = {
      {1, 1.0, 0.0, 0.0, 1.0},
      {2, 0.6666666666666666, 0.33333333333333337, 0.5, 0.5},
      {3, 0.5, 0.5, 0.6666666666666666, 0.33333333333333337},
      {5, 0.3333333333333333, 0.6666666666666667, 0.8, 0.19999999999999996},
      {10, 0.18181818181818182, 0.8181818181818181, 0.9, 0.09999999999999998},
      {14, 0.13333333333333333, 0.8666666666666667, 0.9285714285714286, 0.0714285714285714},
  };
  for (const W& w : table) {
    SCOPED_TRACE(w.p);
    const ema::State e = ema::State::weights(w.p);
    EXPECT_EQ(e.multiplier, w.ema_multiplier);
    EXPECT_EQ(e.inv_multiplier, w.ema_inv);
    const wilders::State s = wilders::State::weights(w.p);
    EXPECT_EQ(s.multiplier, w.wilders_multiplier);
    EXPECT_EQ(s.inv_multiplier, w.wilders_inv);
  }
}

// EMA p=2 on {1,2}: seed 1, then 1*0.33333333333333337 + 2*0.6666666666666666 =
// 1.6666666666666665. With p=1 the result is x[0] = 4, so no step runs.
TEST(MovingAveragesExamples, WarmUps) {
  // EMA: x[0], then the fused step; the value at bar p - 1 is never output.
  EXPECT_EQ(ema::State::warm_up(Vec{1, 2}, 2).ema, 1.6666666666666665);
  EXPECT_EQ(ema::State::warm_up(Vec{4, 9}, 1).ema, 4.0);
  // Wilders: the seed is the sum from -0.0 divided by p, also over fewer bars.
  EXPECT_EQ(wilders::State::warm_up(Vec{1, 2, 3}, 3).wilders, 2.0);
  // Only two of the four bars exist: (1+2)/4 = 0.75, divided by p and not by the count of bars.
  EXPECT_EQ(wilders::State::warm_up(Vec{1, 2}, 4).wilders, 0.75);
  // Summing from -0.0 keeps the sign: -0.0 + -0.0 + -0.0 is -0.0, and -0.0/2 stays negative.
  EXPECT_TRUE(std::signbit(wilders::State::warm_up(Vec{-0.0, -0.0}, 2).wilders));
  // SMA: from +0.0.
  const sma::State s = sma::State::warm_up(Vec{-0.0, -0.0, 5}, 2);
  EXPECT_EQ(s.sum, 0.0);
  EXPECT_FALSE(std::signbit(s.sum));
  EXPECT_EQ(s.multiplier, 0.5);
}

TEST(MovingAveragesExamples, NonFiniteInputsPropagate) {
  // A NaN keeps the running sum NaN after it leaves the window.
  Vec x(20);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
  x[10] = kNaN;
  auto r = whole<SmaApi>(x, 5);
  ASSERT_TRUE(r.ok());
  const Vec out = values(r.value().outputs[0]);
  // With p=5, output k is bar k+5, so outputs 5 onward (bars 10..19) must be NaN and outputs 0..4
  // must not.
  for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(std::isnan(out[k]), k + 5 >= 10) << k;
  // An infinity: infinite while in the window, NaN once it leaves.
  x[10] = kInf;
  r = whole<SmaApi>(x, 5);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().outputs[0][5], kInf);      // bar 10
  EXPECT_EQ(r.value().outputs[0][9], kInf);      // bar 14
  // At bar 15 the infinity is subtracted from a sum that still holds it, and inf - inf is NaN.
  EXPECT_TRUE(std::isnan(r.value().outputs[0][10]));  // bar 15
}

// batch updates the IndicatorState in place, so the second chunk continues from the first. After
// {1..5} the window is {3,4,5} with sum 12, and the 6 gives (4+5+6)/3 = 5.
TEST(MovingAveragesExamples, SmaContinuation) {
  auto r = whole<SmaApi>(Vec{1, 2, 3, 4, 5}, 3);
  ASSERT_TRUE(r.ok());
  sma::IndicatorState st = r.value().state;
  const Vec one = {6}, many = {7, 8, 9, 10, 11};
  const Series s1(one), s2(many);
  auto a = sma::batch(st, {&s1, 1}, {});
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(same_bits(a.value()[0].view(), Vec{5.0}));
  auto b = sma::batch(st, {&s2, 1}, {});  // longer than the window
  ASSERT_TRUE(b.ok());
  // With five bars and p=3, the leaving values come first from the stored window {4,5,6} and then
  // from the chunk itself, giving 6..10. The window ends as the last three bars, with sum 9+10+11
  // = 30.
  EXPECT_TRUE(same_bits(b.value()[0].view(), Vec{6.0, 7.0, 8.0, 9.0, 10.0}));
  EXPECT_EQ(st.real, (Vec{9, 10, 11}));
  EXPECT_EQ(st.state.sum, 30.0);
}

// The array form is read positionally as wilders, multiplier, inv_multiplier, state. The
// continuation gives 2.0*0.5 + 4.0*0.5 = 3.0 from a state no run produced.
TEST(MovingAveragesExamples, WildersStateFromArrayContinues) {
  auto st = json::read<wilders::State>("[2.0, 0.5, 0.5, null]");
  ASSERT_TRUE(st.ok()) << st.error();
  const Vec x = {4.0};
  const Series s(x);
  auto r = wilders::batch(st.value(), {&s, 1}, {});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(same_bits(r.value()[0].view(), Vec{3.0}));
}

// Two option sets run on one series. Each keeps its own period, output length (5-3 = 2 against 5-2
// = 3) and state, matching the separate whole runs in the examples.
TEST(MovingAveragesExamples, SmaByOptionMixedPeriods) {
  const Vec x = {1, 2, 3, 4, 5};
  const Series s(x);
  const double a[] = {3.0}, b[] = {2.0};
  const Options sets[] = {a, b};
  auto r = sma::by_option<2>({&s, 1}, sets, {});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(same_bits(r.value().outputs[0][0].view(), Vec{3.0, 4.0}));
  EXPECT_TRUE(same_bits(r.value().outputs[1][0].view(), Vec{2.5, 3.5, 4.5}));
  EXPECT_EQ(json::write(r.value().states[0]),
            R"({"real":[3.0,4.0,5.0],"state":{"sum":12.0,"multiplier":0.3333333333333333,"state":null},"period":3})");
  EXPECT_EQ(json::write(r.value().states[1]),
            R"({"real":[4.0,5.0],"state":{"sum":9.0,"multiplier":0.5,"state":null},"period":2})");
}

// ---------------------------------------------------------------- JSON

struct JsonCase {
  const char* indicator;
  const char* text;
  const char* error;     // nullptr: accepted
  const char* written = nullptr;  // when accepted: the text written back
};

// On an expected error the read must fail with the exact message. The streamed
// json::write(r.value()) runs only when that assertion fails, that is when the read wrongly
// succeeded. On success the object-form text written back must equal c.written.
template <class S>
void check_json(const JsonCase& c) {
  SCOPED_TRACE(c.text);
  auto r = json::read<S>(c.text);
  if (c.error) {
    ASSERT_FALSE(r.ok()) << json::write(r.value());
    EXPECT_EQ(r.error(), c.error);
  } else {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(json::write(r.value()), c.written);
  }
}

// Accepted rows cover the object and array forms, a nested array state, any field order, integer
// 12 for a double, and unknown fields (even nested ones) skipped; each writes back as one object
// text in a set field order. Rejected rows pin the messages for: wrong array length, a missing
// field, a float for the u64 period, duplicate fields, trailing input and a non-null inner state.
// They also pin the SMA checks that period is at least 1 and that real holds exactly period
// values. Each message ends with the line and column where reading stopped.
TEST(MovingAveragesJson, ReadTable) {
  // The SMA state after {1..5} with p=3; every accepted SMA variant must write back exactly this
  // text.
  const char* kSma = R"({"real":[3.0,4.0,5.0],"state":{"sum":12.0,"multiplier":0.3333333333333333,"state":null},"period":3})";
  const JsonCase cases[] = {
      {"sma", kSma, nullptr, kSma},
      {"sma", "[[3.0, 4.0, 5.0], [12.0, 0.3333333333333333, null], 3]", nullptr, kSma},
      {"sma", " \n\t[[3.0,4.0,5.0],{\"state\":null,\"multiplier\":0.3333333333333333,\"sum\":12},3]", nullptr, kSma},
      {"sma", R"({"x":[1,{"y":2}],"real":[3.0,4.0,5.0],"state":{"sum":12.0,"multiplier":0.3333333333333333,"state":null},"period":3})",
       nullptr, kSma},
      {"sma", "[[3.0, 4.0, 5.0], [12.0, 0.3333333333333333, null]]",
       "invalid length 2, expected struct IndicatorState with 3 elements at line 1 column 51"},
      {"sma", R"({"real":[3.0],"state":{"sum":3.0,"multiplier":1.0,"state":null}})", "missing field `period` at line 1 column 64"},
      {"sma", R"({"real":[3.0],"state":{"sum":3.0,"multiplier":1.0},"period":1})", "missing field `state` at line 1 column 50"},
      {"sma", R"({"real":[3.0],"state":{"sum":3.0,"multiplier":1.0,"state":null},"period":3.0})",
       "invalid type: floating point `3.0`, expected u64 at line 1 column 76"},
      {"sma", R"({"real":[3.0],"real":[3.0],"state":{"sum":3.0,"multiplier":1.0,"state":null},"period":1})",
       "duplicate field `real` at line 1 column 21"},
      {"sma", "7", "invalid type: integer `7`, expected struct IndicatorState at line 1 column 1"},
      // The continuation relies on a window of exactly `period` bars.
      {"sma", R"({"real":[3.0,4.0],"state":{"sum":7.0,"multiplier":0.3333333333333333,"state":null},"period":3})",
       "invalid state: `real` holds 2 values, expected `period` 3 at line 1 column 94"},
      {"sma", R"({"real":[],"state":{"sum":0.0,"multiplier":1.0,"state":null},"period":0})",
       "invalid state: `period` is 0, expected at least 1 at line 1 column 72"},
      // null reads as NaN, so a state holding a non-finite value reads back.
      {"sma", R"({"real":[null],"state":{"sum":null,"multiplier":1.0,"state":null},"period":1})", nullptr,
       R"({"real":[null],"state":{"sum":null,"multiplier":1.0,"state":null},"period":1})"},
      {"ema", "[1.0, 0.5, 0.5, null]", nullptr, R"({"ema":1.0,"inv_multiplier":0.5,"multiplier":0.5,"state":null})"},
      {"ema", "[1.0, 0.5, 0.5]", "invalid length 3, expected struct State with 4 elements at line 1 column 15"},
      {"ema", "[1.0, 0.5, 0.5, null, 1]", "trailing characters at line 1 column 23"},
      {"ema", R"({"ema":1.0,"inv_multiplier":0.5,"multiplier":0.5})", "missing field `state` at line 1 column 49"},
      {"ema", R"({"ema":1.0,"inv_multiplier":0.5,"other":[1,2],"multiplier":0.5,"state":null})", nullptr,
       R"({"ema":1.0,"inv_multiplier":0.5,"multiplier":0.5,"state":null})"},
      {"ema", R"({"ema":1.0,"inv_multiplier":0.5,"multiplier":0.5,"state":1})",
       "invalid type: integer `1`, expected unit at line 1 column 58"},
      {"ema", "true", "invalid type: boolean `true`, expected struct State at line 1 column 4"},
      {"wilders", "[2.0, 0.5, 0.5, null]", nullptr,
       R"({"wilders":2.0,"multiplier":0.5,"inv_multiplier":0.5,"state":null})"},
      {"wilders", R"({"state":null,"inv_multiplier":0.5,"multiplier":0.5,"wilders":2.0})", nullptr,
       R"({"wilders":2.0,"multiplier":0.5,"inv_multiplier":0.5,"state":null})"},
      {"wilders", R"({"wilders":2.0,"inv_multiplier":0.5,"state":null})", "missing field `multiplier` at line 1 column 49"},
  };
  for (const JsonCase& c : cases) {
    const std::string id = c.indicator;
    if (id == "sma") check_json<sma::IndicatorState>(c);
    if (id == "ema") check_json<ema::State>(c);
    if (id == "wilders") check_json<wilders::State>(c);
  }
}

// ---------------------------------------------------------------- errors

// One call in one form. series: one input series per asset (by asset) or the
// one series (whole, by option); opts: the option set(s).
struct ErrCase {
  // Selects the driver; any string other than "whole" or "asset" takes the by-option branch.
  const char* form;  // "whole", "asset", "option"
  std::vector<Vec> series;
  std::vector<Vec> opts;
  // Only the error kind is compared; a call that succeeds fails the case.
  IndicatorError want;
};

// opts[0][0] is read for the trace, so every case needs at least one option set with a value. By
// asset requires exactly two series, and by option exactly two option sets.
template <class Api>
void check_error(const ErrCase& c) {
  const std::string form = c.form;
  SCOPED_TRACE(form + " period " + std::to_string(c.opts[0][0]));
  std::vector<Series> s(c.series.begin(), c.series.end());
  std::vector<Options> o(c.opts.begin(), c.opts.end());
  IndicatorError got{};
  bool ok = true;
  if (form == "whole") {
    auto r = Api::indicator({&s[0], 1}, o[0], {});
    ok = r.ok();
    if (!ok) got = r.error();
  } else if (form == "asset") {
    ASSERT_EQ(s.size(), 2u);
    const Inputs assets[] = {{&s[0], 1}, {&s[1], 1}};
    auto r = Api::template by_asset<2>(assets, o[0], {});
    ok = r.ok();
    if (!ok) got = r.error();
  } else {
    ASSERT_EQ(o.size(), 2u);
    auto r = Api::template by_option<2>({&s[0], 1}, o, {});
    ok = r.ok();
    if (!ok) got = r.error();
  }
  ASSERT_FALSE(ok);
  EXPECT_EQ(got, c.want);
}

// In whole form, the empty series with period 0.5 reports InvalidOptions. By asset, the same
// inputs give NotEnoughData: lengths are checked against the converted period (0.5 to 0, needing 1
// bar) before the option. A period of -3.0 on v5 passes the length check and then fails the
// option. By option, the longest need (100, so 101 bars) beats the invalid 0.0 set, and p=50 needs
// 51 of 50 bars. 2^64 and 1e300 are finite and saturate to NotEnoughData, while inf is
// InvalidOptions.
TEST(MovingAveragesErrors, EveryFormEveryIndicator) {
  using E = IndicatorError;
  const Vec v50(50, 1.0), v5 = {1, 2, 3, 4, 5}, v3 = {1, 2, 3}, none;
  const ErrCase cases[] = {
      // whole input: the option first, then the length
      {"whole", {v5}, {{kNaN}}, E::InvalidOptions},
      {"whole", {v5}, {{0.999}}, E::InvalidOptions},
      {"whole", {v5}, {{0.0}}, E::InvalidOptions},
      {"whole", {v5}, {{-5.0}}, E::InvalidOptions},
      {"whole", {v5}, {{-kInf}}, E::InvalidOptions},
      {"whole", {none}, {{0.5}}, E::InvalidOptions},
      {"whole", {none}, {{kNaN}}, E::InvalidOptions},
      {"whole", {v5}, {{5.0}}, E::NotEnoughData},  // p bars: one short
      {"whole", {none}, {{1.0}}, E::NotEnoughData},
      {"whole", {v50}, {{k2p64}}, E::NotEnoughData},
      {"whole", {v50}, {{kInf}}, E::InvalidOptions},
      {"whole", {v50}, {{1e300}}, E::NotEnoughData},
      {"whole", {v50}, {{18446744073709549568.0}}, E::NotEnoughData},  // 2^64 - 2048, no wrap
      // by asset: a non-finite option first, then every asset's length (with the converted
      // period), then the option
      {"asset", {v5, v5}, {{kNaN}}, E::InvalidOptions},
      {"asset", {v5, none}, {{kNaN}}, E::InvalidOptions},
      {"asset", {v5, v3}, {{0.5}}, E::InvalidOptions},
      {"asset", {none, v5}, {{0.5}}, E::NotEnoughData},
      {"asset", {v5, v5}, {{-3.0}}, E::InvalidOptions},
      {"asset", {v50, v3}, {{3.0}}, E::NotEnoughData},
      {"asset", {v50, v50}, {{k2p64}}, E::NotEnoughData},
      {"asset", {v50, v50}, {{kInf}}, E::InvalidOptions},
      {"asset", {v5, none}, {{-kInf}}, E::InvalidOptions},
      // by option: a non-finite option first, then the longest requirement, then every option set
      {"option", {v50}, {{0.0}, {100.0}}, E::NotEnoughData},
      {"option", {v50}, {{kNaN}, {100.0}}, E::InvalidOptions},
      {"option", {none}, {{3.0}, {kNaN}}, E::InvalidOptions},
      {"option", {v50}, {{0.0}, {3.0}}, E::InvalidOptions},
      {"option", {v50}, {{3.0}, {kNaN}}, E::InvalidOptions},
      {"option", {v50}, {{kNaN}, {kNaN}}, E::InvalidOptions},
      {"option", {v50}, {{3.0}, {k2p64}}, E::NotEnoughData},
      {"option", {v50}, {{kInf}, {3.0}}, E::InvalidOptions},
      {"option", {none}, {{3.0}, {-kInf}}, E::InvalidOptions},
      {"option", {v50}, {{3.0}, {50.0}}, E::NotEnoughData},
      {"option", {none}, {{1.0}, {1.0}}, E::NotEnoughData},
  };
  // Every row runs against all three indicators, so their drivers must order the checks
  // identically.
  for (const ErrCase& c : cases) {
    check_error<SmaApi>(c);
    check_error<EmaApi>(c);
    check_error<WildersApi>(c);
  }
}

// After a whole run, a batch on an empty chunk must fail with NotEnoughData and leave the state's
// JSON text identical, so the failed call has no partial effect.
TEST(MovingAveragesErrors, EmptyChunkLeavesStateUnchanged) {
  auto r = whole<EmaApi>(Vec{1, 2, 3}, 2);
  ASSERT_TRUE(r.ok());
  ema::State st = r.value().state;
  const Series empty;
  auto b = ema::batch(st, {&empty, 1}, {});
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(json::write(st), json::write(r.value().state));
}

// min_data is the truncated period plus one. 14.9 gives 15 and extra options are ignored; zero,
// negative, NaN or an empty option list give 1. 2^64 and infinity give kCountMax. 2^64 - 2048, the
// largest double below 2^64, converts exactly, and its +1 does not wrap.
TEST(MovingAveragesErrors, MinDataSaturates) {
  struct M {
    Vec options;
    std::uint64_t want;
  };
  const M table[] = {
      {{14.0}, 15}, {{14.9}, 15}, {{14.0, 99.0}, 15}, {{0.0}, 1},  {{-3.0}, 1},
      {{kNaN}, 1},  {{}, 1},      {{k2p64}, kCountMax}, {{kInf}, kCountMax},
      {{18446744073709549568.0}, 18446744073709549569ull},
  };
  for (const M& m : table) {
    EXPECT_EQ(sma::min_data(m.options), m.want);
    EXPECT_EQ(ema::min_data(m.options), m.want);
    EXPECT_EQ(wilders::min_data(m.options), m.want);
  }
}

// ---------------------------------------------------------------- cross-form

TEST(MovingAveragesCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  // Each case from testing::period_cases(150.0) goes through check_cross_forms once per indicator.
  for (const CrossCase& c : testing::period_cases(150.0)) {
    check_cross_forms<SmaApi>(c);
    check_cross_forms<EmaApi>(c);
    check_cross_forms<WildersApi>(c);
  }
}

// Inputs with NaN and infinities run through every form alike.
TEST(MovingAveragesCrossForm, NonFiniteInputs) {
  using testing::CrossCase;
  CrossCase c{"non-finite", {6.0}, {{6}, {2}, {11}}};
  // Replaces the case's input generator with one random walk per input, seeded seed + k so the
  // inputs differ. Seeds divisible by 3 get a NaN at bar 90, even seeds get -inf at bar 40, and
  // seeds divisible by 6 get both. The n guards keep the writes in range.
  c.make_inputs = [](std::size_t n, std::uint32_t seed, std::size_t inputs) {
    std::vector<Vec> d;
    for (std::size_t k = 0; k < inputs; ++k) {
      Vec x = testing::random_walk(n, seed + static_cast<std::uint32_t>(k));
      if (n > 90 && seed % 3 == 0) x[90] = kNaN;
      if (n > 40 && seed % 2 == 0) x[40] = -kInf;
      d.push_back(std::move(x));
    }
    return d;
  };
  testing::check_cross_forms<SmaApi>(c);
  testing::check_cross_forms<EmaApi>(c);
  testing::check_cross_forms<WildersApi>(c);
}

// ---------------------------------------------------------------- lane states

TEST(MovingAveragesLanes, GatherZeroFillsAndScatterWritesOnlyTheValue) {
  // Two states are loaded into four lanes, so lanes 2 and 3 have no state and must read as 0.0.
  // After both fields are overwritten, store_states writes back only sum, and each state keeps its
  // own multiplier.
  sma::State a{1.5, 0.25, {}}, b{-2.0, 0.5, {}};
  std::array<sma::State*, 2> refs = {&a, &b};
  sma::SimdState<4> s = sma::load_states<4>(refs);
  EXPECT_EQ(s.sum.get(0), 1.5);
  EXPECT_EQ(s.sum.get(1), -2.0);
  EXPECT_EQ(s.sum.get(2), 0.0);
  EXPECT_EQ(s.multiplier.get(3), 0.0);
  s.sum = Lanes<4>::splat(9.0);
  s.multiplier = Lanes<4>::splat(7.0);
  sma::store_states<4>(s, refs);
  EXPECT_EQ(a.sum, 9.0);
  EXPECT_EQ(b.sum, 9.0);
  EXPECT_EQ(a.multiplier, 0.25);
  EXPECT_EQ(b.multiplier, 0.5);

  // Fields in order are ema, inv_multiplier, multiplier. step is fma(ema, inv, x*multiplier) =
  // 1.0*0.25 + 2.0*0.75 = 1.75 and updates es.ema in place; that value is what store_states writes
  // back, while the changed multiplier is not stored.
  ema::State e{1.0, 0.25, 0.75, {}};
  std::array<ema::State*, 1> one = {&e};
  ema::SimdState<1> es = ema::load_states<1>(one);
  EXPECT_EQ(ema::step(es.ema, es.inv_multiplier, es.multiplier, 2.0), std::fma(1.0, 0.25, 2.0 * 0.75));
  es.multiplier = 5.0;
  ema::store_states<1>(es, one);
  EXPECT_EQ(e.ema, 1.75);
  EXPECT_EQ(e.multiplier, 0.75);
}

// ---------------------------------------------------------------- generic drivers

// A two-input indicator with an optional output, to exercise what the moving
// averages do not: several inputs (of equal length in one series), optional
// outputs left out or asked for, and InvalidInputs. Output 0 is the SMA of
// input 0, optional output 0 the SMA of input 1.
struct PairDesc {
  // Holds one SMA state per input; Public is the same type, so finish hands it back unchanged.
  struct State {
    sma::State a, b;
  };
  using Public = State;
  struct Params {
    std::uint64_t period = 0;
  };
  static constexpr std::size_t kInputs = 2, kOutputs = 1, kOptionalOutputs = 1;
  // The period comes from o[0] through to_count, and options_ok checks the same value with
  // period_ok. The tests feeding 0.5 expect InvalidOptions from that check.
  static Params params(Options o) { return {to_count(o[0])}; }
  static bool options_ok(Options o) { return period_ok(o[0]); }
  // need is period + 1 through sat_add, the same p + 1 bars the SMA needs; cursor and lookback are
  // the period itself.
  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params& q) { return q.period; }
  // Seeds each input's SMA state separately with the same period.
  static State warm_up(Inputs in, const Params& q) {
    return {sma::State::warm_up(in[0], q.period), sma::State::warm_up(in[1], q.period)};
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    sma::SimdState<L> a = sma::load_states<L>(project_states(io.states, &State::a));
    sma::SimdState<L> b = sma::load_states<L>(project_states(io.states, &State::b));
    const auto in_a = io.fresh(0), out_a = io.window(0);
    const auto in_b = io.fresh(1), out_b = io.window(1);
    const auto o0 = io.output(0), o1 = io.output(1);
    for (std::size_t i = 0; i < io.steps; ++i) {
      o0.put(i, sma::step(a.sum, a.multiplier, in_a[i], out_a[i]));
      const auto vb = sma::step(b.sum, b.multiplier, in_b[i], out_b[i]);
      if (o1.enabled()) o1.put(i, vb);
    }
    sma::store_states<L>(a, project_states(io.states, &State::a));
    sma::store_states<L>(b, project_states(io.states, &State::b));
  }
  static Result<Run<Public>> whole(Inputs i, Options o, Flags f) { return drivers::whole_input<PairDesc>(i, o, f); }
};

// The pair's outputs must be the SMA of each input alone.
void expect_pair_matches_sma(const Vec& a, const Vec& b, double period, const std::vector<OutVec>& outs,
                             const PairDesc::State& st, bool optional) {
  // Reruns each input through the plain SMA with the same period. Output 0 must match bit for bit,
  // and the optional output must match only when asked for; otherwise it is empty, though outs
  // still has two slots. Each input's state JSON must also match.
  auto ra = whole<SmaApi>(a, period);
  auto rb = whole<SmaApi>(b, period);
  ASSERT_TRUE(ra.ok() && rb.ok());
  ASSERT_EQ(outs.size(), 2u);
  EXPECT_TRUE(same_bits(outs[0].view(), ra.value().outputs[0].view()));
  if (optional)
    EXPECT_TRUE(same_bits(outs[1].view(), rb.value().outputs[0].view()));
  else
    EXPECT_TRUE(outs[1].empty());
  EXPECT_EQ(json::write(st.a), json::write(ra.value().state.state));
  EXPECT_EQ(json::write(st.b), json::write(rb.value().state.state));
}

// Eight assets of unequal lengths, 60 + (k*13) % 41 (60, 73, 86, 99, 71, ...). The two inputs of
// one asset have equal lengths and distinct seeds 2k+1 and 2k+2. Each run is repeated with the
// optional-output flag off and on.
TEST(MovingAveragesDrivers, SeveralInputsAndOptionalOutputs) {
  std::vector<Vec> a, b;
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::size_t n = 60 + (k * 13) % 41;
    a.push_back(testing::random_walk(n, 2 * k + 1));
    b.push_back(testing::random_walk(n, 2 * k + 2));
  }
  std::vector<std::array<Series, 2>> views;
  for (std::size_t k = 0; k < 8; ++k) views.push_back({Series(a[k]), Series(b[k])});
  std::vector<Inputs> assets;
  for (auto& v : views) assets.emplace_back(v);

  for (const bool optional : {false, true}) {
    SCOPED_TRACE(optional ? "optional output asked for" : "optional output left out");
    const bool flag_arr[] = {optional};
    // One flag, for the single optional output.
    const Flags flags(flag_arr);
    const double opt[] = {9.0};
    auto w = drivers::whole_input<PairDesc>(assets[3], opt, flags);
    ASSERT_TRUE(w.ok());
    expect_pair_matches_sma(a[3], b[3], 9.0, w.value().outputs, w.value().state, optional);

    auto ba = drivers::by_asset<PairDesc, 8>(assets, opt, flags);
    ASSERT_TRUE(ba.ok());
    for (std::size_t k = 0; k < 8; ++k)
      expect_pair_matches_sma(a[k], b[k], 9.0, ba.value().outputs[k], ba.value().states[k], optional);

    // Periods 3, 20, 1 and 9 run on the 60-bar asset 0, each checked against its own SMA run.
    const double p1[] = {3.0}, p2[] = {20.0}, p3[] = {1.0}, p4[] = {9.0};
    const Options sets[] = {p1, p2, p3, p4};
    auto bo = drivers::by_option<PairDesc, 4>(assets[0], sets, flags);
    ASSERT_TRUE(bo.ok());
    for (std::size_t k = 0; k < 4; ++k)
      expect_pair_matches_sma(a[0], b[0], sets[k][0], bo.value().outputs[k], bo.value().states[k], optional);
  }
}

// Within one asset both inputs must have the same length, else InvalidInputs.
TEST(MovingAveragesDrivers, UnequalInputLengthsInOneSeries) {
  const Vec a(30, 1.0), b(29, 1.0), c(3, 1.0);
  const std::array<Series, 2> bad = {Series(a), Series(b)}, good = {Series(a), Series(a)},
                              short_first = {Series(c), Series(a)};
  const double opt[] = {3.0}, nan_opt[] = {kNaN};
  const Options sets[] = {opt, opt};
  const Options nan_sets[] = {opt, nan_opt};

  EXPECT_EQ(drivers::whole_input<PairDesc>(bad, opt, {}).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ((drivers::by_option<PairDesc, 2>(bad, sets, {}).error()), IndicatorError::InvalidInputs);
  // A NaN option comes first, then the lengths (the first input's first),
  // then the other option checks.
  EXPECT_EQ((drivers::by_option<PairDesc, 2>(bad, nan_sets, {}).error()), IndicatorError::InvalidOptions);
  // short_first's first input has 3 bars, fewer than the 4 that period 3 needs, so NotEnoughData
  // is reported before the unequal lengths.
  EXPECT_EQ((drivers::by_option<PairDesc, 2>(short_first, sets, {}).error()), IndicatorError::NotEnoughData);
  const Inputs assets[] = {good, bad};
  EXPECT_EQ((drivers::by_asset<PairDesc, 2>(assets, opt, {}).error()), IndicatorError::InvalidInputs);
  // The NaN option is checked before the bad asset's lengths.
  EXPECT_EQ((drivers::by_asset<PairDesc, 2>(assets, nan_opt, {}).error()), IndicatorError::InvalidOptions);
  const double small[] = {0.5};
  // 0.5 is finite, so lengths come before the option check and the bad asset wins with
  // InvalidInputs.
  EXPECT_EQ((drivers::by_asset<PairDesc, 2>(assets, small, {}).error()), IndicatorError::InvalidInputs);
  // The scalar loops report the same InvalidInputs.
  EXPECT_EQ(drivers::by_asset_scalar_loop<PairDesc>(assets, opt, {}).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(drivers::by_option_scalar_loop<PairDesc>(bad, sets, {}).error(), IndicatorError::InvalidInputs);
}

// Four assets of 40, 49, 58 and 67 bars run with the optional output on. The scalar loops must
// match by_asset and by_option output for output, and the option sets mix 7 and 2 so the lanes
// differ in period.
TEST(MovingAveragesDrivers, ScalarLoopsMatchTheTrain) {
  std::vector<Vec> a, b;
  std::vector<std::array<Series, 2>> views;
  for (std::uint32_t k = 0; k < 4; ++k) {
    a.push_back(testing::random_walk(40 + 9 * k, k + 50));
    b.push_back(testing::random_walk(40 + 9 * k, k + 60));
  }
  for (std::size_t k = 0; k < 4; ++k) views.push_back({Series(a[k]), Series(b[k])});
  std::vector<Inputs> assets(views.begin(), views.end());
  const bool on[] = {true};
  const double opt[] = {7.0}, p2[] = {2.0}, bad[] = {0.5};
  const Options sets[] = {opt, p2, opt, p2};

  auto loop = drivers::by_asset_scalar_loop<PairDesc>(assets, opt, on);
  auto train = drivers::by_asset<PairDesc, 4>(assets, opt, on);
  ASSERT_TRUE(loop.ok() && train.ok());
  for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(testing::same_outputs(loop.value().outputs[k], train.value().outputs[k]));

  auto loop_o = drivers::by_option_scalar_loop<PairDesc>(assets[1], sets, on);
  auto train_o = drivers::by_option<PairDesc, 4>(assets[1], sets, on);
  ASSERT_TRUE(loop_o.ok() && train_o.ok());
  for (std::size_t k = 0; k < 4; ++k)
    EXPECT_TRUE(testing::same_outputs(loop_o.value().outputs[k], train_o.value().outputs[k]));

  // With equal input lengths the option is the only failure, and both scalar loops reject 0.5 with
  // InvalidOptions.
  EXPECT_EQ(drivers::by_asset_scalar_loop<PairDesc>(assets, bad, on).error(), IndicatorError::InvalidOptions);
  const Options bad_sets[] = {opt, bad};
  EXPECT_EQ(drivers::by_option_scalar_loop<PairDesc>(assets[1], bad_sets, on).error(), IndicatorError::InvalidOptions);
}

}  // namespace
}  // namespace ovira
