// APO, PPO and MACD: worked examples and state texts, the definitions over
// longer series, error kinds of every form, output layouts of the batch forms
// (signal period 1 included), and the generic cross-form check with every
// combination of optional outputs.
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
#include "indicators/ma_oscillators/apo.hpp"
#include "indicators/ma_oscillators/macd.hpp"
#include "indicators/ma_oscillators/ppo.hpp"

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
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEps = 2.220446049250313e-16;

OVIRA_CROSS_FORM_API(ApoApi, ::ovira::apo);
OVIRA_CROSS_FORM_API(PpoApi, ::ovira::ppo);
OVIRA_CROSS_FORM_API(MacdApi, ::ovira::macd);

// ---------------------------------------------------------------- references
//
// Straight transcriptions of the definitions, written without the library's
// drivers: the forms are compared against them, so a slot the library leaves
// unwritten shows up as a mismatch.

struct RefEma {
  double e, a, i;
  RefEma(std::size_t p, double seed) : e(seed), a(2.0 / (static_cast<double>(p) + 1.0)), i(1.0 - a) {}
  double step(double x) { return e = std::fma(e, i, x * a); }
};

// APO (`first` = l - 1) and PPO (`first` = l): both averages over every bar
// from 1 on; outputs from bar `first`, `short_ema` from bar s.
std::vector<Vec> ref_two_ema(const Vec& x, std::size_t s, std::size_t l, bool ppo, bool with_short, bool with_long) {
  RefEma sh(s, x[0]), lo(l, x[0]);
  const std::size_t first = ppo ? l : l - 1;
  Vec main, so, lg;
  for (std::size_t b = 1; b < x.size(); ++b) {
    sh.step(x[b]);
    lo.step(x[b]);
    if (with_short && b >= s) so.push_back(sh.e);
    if (b < first) continue;
    const double d = ppo && kEps > lo.e ? kEps : lo.e;  // a NaN average stays NaN
    main.push_back(ppo ? ((sh.e - d) * 100.0) / d : sh.e - lo.e);
    if (with_long) lg.push_back(d);
  }
  return {main, with_short ? so : Vec{}, with_long ? lg : Vec{}};
}

// MACD: the signal average is seeded with the MACD value of bar l - 1 and
// folds every later one; its output begins at bar l + g - 2 (l - 1 for
// g = 1, where it is the seed itself).
std::vector<Vec> ref_macd(const Vec& x, std::size_t s, std::size_t l, std::size_t g, bool with_short,
                          bool with_long) {
  RefEma sh(s, x[0]), lo(l, x[0]);
  Vec m, sig, hist, so, lg;
  RefEma sg(g, 0.0);
  for (std::size_t b = 0; b < x.size(); ++b) {
    if (b > 0) {
      sh.step(x[b]);
      lo.step(x[b]);
      if (with_short && b >= s) so.push_back(sh.e);
      if (with_long && b >= l) lg.push_back(lo.e);
    }
    if (b + 1 < l) continue;
    const double v = sh.e - lo.e;
    m.push_back(v);
    if (b + 1 == l) {
      sg.e = v;
    } else {
      sg.step(v);
    }
    if (b + 2 >= l + g) {
      sig.push_back(sg.e);
      hist.push_back(v - sg.e);
    }
  }
  return {m, sig, hist, with_short ? so : Vec{}, with_long ? lg : Vec{}};
}

// ---------------------------------------------------------------- examples

// alpha = 1 (period 1) and 1/2 (period 3): every value below is exact.
const Vec kRamp = {10, 11, 12, 13, 14, 15, 16, 17};
const Vec kLong3 = {11.25, 12.125, 13.0625, 14.03125, 15.015625, 16.0078125};  // bars 2 .. 7
const Vec kApo13 = {0.75, 0.875, 0.9375, 0.96875, 0.984375, 0.9921875};        // bars 2 .. 7
const std::string kEma1 = R"({"ema":17.0,"inv_multiplier":0.0,"multiplier":1.0,"state":null})";
const std::string kEma3 = R"({"ema":16.0078125,"inv_multiplier":0.5,"multiplier":0.5,"state":null})";

using testing::check_run_rows;

TEST(MaOscillatorsExamples, Apo) {
  const Vec x = testing::random_walk(30, 3);
  check_run_rows({
      {"[1, 3]", [] { return whole<ApoApi>(kRamp, {1, 3}, {1, 1}); },
       {kApo13, {11, 12, 13, 14, 15, 16, 17}, kLong3},
       R"({"short_ema":)" + kEma1 + R"(,"long_ema":)" + kEma3 + "}"},
      // Flag 0 asks for short_ema, flag 1 for long_ema; a third is ignored.
      {"[1, 3] long only", [] { return whole<ApoApi>(kRamp, {1, 3}, {0, 1, 1}); }, {kApo13, {}, kLong3}, ""},
      {"[1, 3] none", [] { return whole<ApoApi>(kRamp, {1, 3}, {}); }, {kApo13, {}, {}}, ""},
      {"[1, 3] then [18]", [] { return continued<ApoApi>(kRamp, {18}, {1, 3}, {1, 1}); },
       {{0.99609375}, {18}, {17.00390625}}, ""},
      // l bars give one value; short_ema holds l - s values.
      {"l bars", [] { return whole<ApoApi>({10, 11, 12}, {1, 3}, {1, 1}); }, {{0.75}, {11, 12}, {11.25}}, ""},
      // [1, 2]: no warm-up step; short_ema follows the input from bar 1.
      {"[1, 2]", [] { return whole<ApoApi>({4, 6, 2}, {1, 2}, {1, 0}); },
       {ref_two_ema({4, 6, 2}, 1, 2, false, false, false)[0], {6, 2}, {}}, ""},
      {"[2.5, 3.9] is [2, 3]", [&] { return whole<ApoApi>(x, {2.5, 3.9}, {1, 1}); }, ref_two_ema(x, 2, 3, false, true, true),
       ""},
      {"[12, 26]", [&] { return whole<ApoApi>(x, {12, 26}, {1, 1}); }, ref_two_ema(x, 12, 26, false, true, true), ""},
  });
}

TEST(MaOscillatorsExamples, Ppo) {
  const Vec x = testing::random_walk(30, 4);
  const auto pct = [](double s, double l) { return ((s - l) * 100.0) / l; };
  check_run_rows({
      {"[1, 3]", [] { return whole<PpoApi>(kRamp, {1, 3}, {1, 1}); },
       {{pct(13, 12.125), pct(14, 13.0625), pct(15, 14.03125), pct(16, 15.015625), pct(17, 16.0078125)},
        {11, 12, 13, 14, 15, 16, 17},
        {12.125, 13.0625, 14.03125, 15.015625, 16.0078125}},
       R"({"short_ema":)" + kEma1 + R"(,"long_ema":)" + kEma3 + "}"},
      // One bar later than APO: l + 1 bars give one value.
      {"l + 1 bars", [] { return whole<PpoApi>({10, 11, 12, 13}, {1, 3}, {1, 1}); },
       {{pct(13, 12.125)}, {11, 12, 13}, {12.125}}, ""},
      // Zero prices: the divisor is 2^-52, ppo -100, the stored average 0.
      {"zeros", [] { return whole<PpoApi>({0, 0, 0, 0}, {1, 2}, {0, 1}); }, {{-100, -100}, {}, {kEps, kEps}},
       R"({"short_ema":{"ema":0.0,"inv_multiplier":0.0,"multiplier":1.0,"state":null},)"
       R"("long_ema":{"ema":0.0,"inv_multiplier":0.33333333333333337,"multiplier":0.6666666666666666,"state":null}})"},
      // A negative long average is floored in the ratio only.
      {"negative", [] { return whole<PpoApi>({-2, -2, -2}, {1, 2}, {0, 1}); }, {{((-2 - kEps) * 100.0) / kEps}, {}, {kEps}},
       ""},
      // The floor keeps a NaN average NaN.
      {"NaN bar", [] { return whole<PpoApi>({1, 2, kNaN, 4}, {1, 2}, {0, 1}); }, {{kNaN, kNaN}, {}, {kNaN, kNaN}}, ""},
      {"[1, 3] then [18]", [] { return continued<PpoApi>(kRamp, {18}, {1, 3}, {1, 1}); },
       {{pct(18, 17.00390625)}, {18}, {17.00390625}}, ""},
      {"[12, 26]", [&] { return whole<PpoApi>(x, {12, 26}, {1, 0}); }, ref_two_ema(x, 12, 26, true, true, false), ""},
  });
}

TEST(MaOscillatorsExamples, Macd) {
  const Vec x = testing::random_walk(40, 5);
  // [1, 3, 3]: the signal average is seeded at bar 2 with 0.75.
  const Vec sig = {0.875, 0.921875, 0.953125, 0.97265625};
  const Vec hist = {0.0625, 0.046875, 0.03125, 0.01953125};
  check_run_rows({
      {"[1, 3, 3]", [] { return whole<MacdApi>(kRamp, {1, 3, 3}, {1, 1}); },
       {kApo13, sig, hist, {11, 12, 13, 14, 15, 16, 17}, {12.125, 13.0625, 14.03125, 15.015625, 16.0078125}},
       R"({"short_ema":)" + kEma1 + R"(,"long_ema":)" + kEma3 +
           R"(,"signal_state":{"ema":0.97265625,"inv_multiplier":0.5,"multiplier":0.5,"state":null}})"},
      {"[1, 3, 3] long only", [] { return whole<MacdApi>(kRamp, {1, 3, 3}, {0, 1}); },
       {kApo13, sig, hist, {}, {12.125, 13.0625, 14.03125, 15.015625, 16.0078125}}, ""},
      // l + g - 1 bars: g MACD values, one signal value.
      {"l + g - 1 bars", [] { return whole<MacdApi>({10, 11, 12, 13, 14}, {1, 3, 3}, {}); },
       {{0.75, 0.875, 0.9375}, {0.875}, {0.0625}, {}, {}}, ""},
      // Signal period 1 (and 1.5): the signal line is the MACD line from bar
      // l - 1, the histogram 0, and long_ema begins at bar l.
      {"signal 1", [] { return whole<MacdApi>(kRamp, {1, 3, 1}, {1, 1}); },
       {kApo13, kApo13, {0, 0, 0, 0, 0, 0}, {11, 12, 13, 14, 15, 16, 17},
        {12.125, 13.0625, 14.03125, 15.015625, 16.0078125}},
       R"({"short_ema":)" + kEma1 + R"(,"long_ema":)" + kEma3 +
           R"(,"signal_state":{"ema":0.9921875,"inv_multiplier":0.0,"multiplier":1.0,"state":null}})"},
      {"signal 1.5, l bars", [] { return whole<MacdApi>({10, 11, 12}, {1, 3, 1.5}, {1, 1}); },
       {{0.75}, {0.75}, {0}, {11, 12}, {}}, ""},
      {"[1, 3, 3] then [18]", [] { return continued<MacdApi>(kRamp, {18}, {1, 3, 3}, {1, 1}); },
       {{0.99609375}, {0.984375}, {0.01171875}, {18}, {17.00390625}}, ""},
      // Equal truncated short and long periods: every MACD value is 0.
      {"[26, 26.5, 9]", [&] { return whole<MacdApi>(x, {26, 26.5, 9}, {}); },
       {Vec(15, 0.0), Vec(7, 0.0), Vec(7, 0.0), {}, {}}, ""},
      {"[12, 26, 9]", [&] { return whole<MacdApi>(x, {12, 26, 9}, {1, 1}); }, ref_macd(x, 12, 26, 9, true, true), ""},
      {"[3, 10.6, 3.6]", [&] { return whole<MacdApi>(x, {3, 10.6, 3.6}, {1, 1}); }, ref_macd(x, 3, 10, 3, true, true),
       ""},
  });
}

TEST(MaOscillatorsExamples, LongerSeriesMatchTheDefinitions) {
  const Vec x = testing::random_walk(80, 6);
  const std::vector<std::pair<std::size_t, std::size_t>> periods = {{1, 2}, {2, 3}, {2, 9}, {12, 26}, {5, 40}};
  for (const auto& [s, l] : periods) {
    SCOPED_TRACE(std::to_string(s) + "/" + std::to_string(l));
    const Vec o = {static_cast<double>(s), static_cast<double>(l)};
    for (const Bools& f : {Bools{0, 0}, Bools{1, 0}, Bools{0, 1}, Bools{1, 1}}) {
      EXPECT_TRUE(same_vecs(whole<ApoApi>(x, o, f).outputs, ref_two_ema(x, s, l, false, f[0], f[1])));
      EXPECT_TRUE(same_vecs(whole<PpoApi>(x, o, f).outputs, ref_two_ema(x, s, l, true, f[0], f[1])));
      for (std::size_t g : {1u, 2u, 3u, 9u}) {
        const Vec mo = {o[0], o[1], static_cast<double>(g)};
        EXPECT_TRUE(same_vecs(whole<MacdApi>(x, mo, f).outputs, ref_macd(x, s, l, g, f[0], f[1]))) << "g = " << g;
      }
    }
  }
}

// The state texts: writer, reader rules and messages (the EMA records are
// EMA's own and tested there).
TEST(MaOscillatorsJson, TextsAndReaderMessages) {
  const ema::State a{1.5, 0.5, 0.5, {}}, b{2.5, 0.75, 0.25, {}}, c{-0.5, 0.8, 0.2, {}};
  const std::string ta = R"({"ema":1.5,"inv_multiplier":0.5,"multiplier":0.5,"state":null})";
  const std::string tb = R"({"ema":2.5,"inv_multiplier":0.75,"multiplier":0.25,"state":null})";
  const std::string tc = R"({"ema":-0.5,"inv_multiplier":0.8,"multiplier":0.2,"state":null})";
  const std::string two = R"({"short_ema":)" + ta + R"(,"long_ema":)" + tb + "}";
  const std::string three = R"({"short_ema":)" + ta + R"(,"long_ema":)" + tb + R"(,"signal_state":)" + tc + "}";
  EXPECT_EQ(json::write(apo::State{a, b}), two);
  EXPECT_EQ(json::write(macd::State{a, b, c}), three);

  const testing::TextRow apo_rows[] = {
      {"[" + ta + "," + tb + "]", ""},
      {R"({"long_ema":)" + tb + R"(,"x":[1,{"y":null}],"short_ema":)" + ta + "}", ""},
      {two + " \n\t\r", ""},
      {"[]", "invalid length 0, expected struct State with 2 elements at line 1 column 2"},
      {R"({"long_ema":)" + tb + "}", "missing field `short_ema` at line 1 column 77"},
      {R"({"short_ema":)" + ta + "}", "missing field `long_ema` at line 1 column 76"},
      {R"({"short_ema":)" + ta + R"(,"short_ema":)" + ta + "}", "duplicate field `short_ema` at line 1 column 88"},
      {two + "x", "trailing characters at line 1 column 153"},
      {"null", "invalid type: null, expected struct State at line 1 column 4"},
  };
  testing::check_text_rows<apo::State>(apo_rows, two);
  const testing::TextRow macd_rows[] = {
      {"[" + ta + "," + tb + "," + tc + "]", ""},
      {R"({"signal_state":)" + tc + R"(,"long_ema":)" + tb + R"(,"extra":3,"short_ema":)" + ta + "}", ""},
      {"[]", "invalid length 0, expected struct State with 3 elements at line 1 column 2"},
      {"[" + ta + "," + tb + "]", "invalid length 2, expected struct State with 3 elements at line 1 column 129"},
      {"[" + ta + "," + tb + "," + tc + "," + tc + "]", "trailing characters at line 1 column 194"},
      {two, "missing field `signal_state` at line 1 column 152"},
  };
  testing::check_text_rows<macd::State>(macd_rows, three);

  // A state that took in a NaN is written with null and reads back as NaN,
  // so it continues (with NaN) like the original.
  const Vec x = {1, 2, kNaN, 4, 5};
  const Series s(x);
  auto r = macd::indicator({&s, 1}, Vec{1, 2, 2}, {});
  ASSERT_TRUE(r.ok());
  testing::expect_null_reads_back(r->state, R"("ema":null)");
}

// ---------------------------------------------------------------- errors

TEST(MaOscillatorsErrors, KindsOfEveryForm) {
  using testing::call_form;
  constexpr auto OK = testing::kOk;
  constexpr auto NED = IndicatorError::NotEnoughData, IO = IndicatorError::InvalidOptions;
  const testing::ErrorRow rows[] = {
      // APO: l bars suffice; the whole-input run tests the options first,
      // the batch forms the lengths.
      {"apo [2, 5] len 5", call_form<ApoApi>, 5, {{2, 5}}, OK, OK, OK},
      {"apo [2, 5] len 4", call_form<ApoApi>, 4, {{2, 5}}, NED, NED, NED},
      {"apo [5, 2]", call_form<ApoApi>, 20, {{5, 2}}, IO, IO, IO},
      {"apo [5, 5]", call_form<ApoApi>, 20, {{5, 5}}, IO, IO, IO},
      {"apo [0.5, 3]", call_form<ApoApi>, 20, {{0.5, 3}}, IO, IO, IO},
      {"apo [30, 26] len 20", call_form<ApoApi>, 20, {{30, 26}}, IO, NED, NED},
      // Equal truncated periods would write before the short_ema output.
      {"apo [3, 3.5]", call_form<ApoApi>, 20, {{3, 3.5}}, IO, IO, IO},
      {"apo [1, 1.5]", call_form<ApoApi>, 20, {{1, 1.5}}, IO, IO, IO},
      {"apo [2.5, 3.9] len 3", call_form<ApoApi>, 3, {{2.5, 3.9}}, OK, OK, OK},
      {"apo NaN long", call_form<ApoApi>, 20, {{3, kNaN}}, IO, IO, IO},
      {"apo NaN short", call_form<ApoApi>, 20, {{kNaN, 5}}, IO, IO, IO},
      {"apo 1e30 long", call_form<ApoApi>, 20, {{3, 1e30}}, NED, NED, NED},
      // By option: the longest long period sets the length first.
      {"apo sets [2, 5], [3, 10] len 8", call_form<ApoApi>, 8, {{2, 5}, {3, 10}}, OK, OK, NED},
      {"apo sets [2, 5], [0, 4] len 20", call_form<ApoApi>, 20, {{2, 5}, {0, 4}}, OK, OK, IO},
      {"apo sets [2, 5], [0, 40] len 20", call_form<ApoApi>, 20, {{2, 5}, {0, 40}}, OK, OK, NED},
      // PPO: l + 1 bars.
      {"ppo [2, 5] len 6", call_form<PpoApi>, 6, {{2, 5}}, OK, OK, OK},
      {"ppo [2, 5] len 5", call_form<PpoApi>, 5, {{2, 5}}, NED, NED, NED},
      {"ppo [3, 3.5]", call_form<PpoApi>, 20, {{3, 3.5}}, IO, IO, IO},
      {"ppo [2.7, 5.2] len 6", call_form<PpoApi>, 6, {{2.7, 5.2}}, OK, OK, OK},
      {"ppo [0.5, 5]", call_form<PpoApi>, 20, {{0.5, 5}}, IO, IO, IO},
      {"ppo [30, 26] len 20", call_form<PpoApi>, 20, {{30, 26}}, IO, NED, NED},
      {"ppo 2^64 long", call_form<PpoApi>, 20, {{3, 18446744073709551616.0}}, NED, NED, NED},
      {"ppo NaN short", call_form<PpoApi>, 20, {{kNaN, 5}}, IO, IO, IO},
      // MACD: long + signal - 1 bars, the sum taken as given.
      {"macd [12, 26, 9] len 34", call_form<MacdApi>, 34, {{12, 26, 9}}, OK, OK, OK},
      {"macd [12, 26, 9] len 33", call_form<MacdApi>, 33, {{12, 26, 9}}, NED, NED, NED},
      {"macd [3, 10.6, 3.6] len 13", call_form<MacdApi>, 13, {{3, 10.6, 3.6}}, OK, OK, OK},
      {"macd [3, 10.6, 3.6] len 12", call_form<MacdApi>, 12, {{3, 10.6, 3.6}}, NED, NED, NED},
      {"macd [12, 26, 1] len 26", call_form<MacdApi>, 26, {{12, 26, 1}}, OK, OK, OK},
      {"macd [12, 26, 1] len 25", call_form<MacdApi>, 25, {{12, 26, 1}}, NED, NED, NED},
      {"macd [0, 0, 0]", call_form<MacdApi>, 50, {{0, 0, 0}}, IO, NED, NED},
      {"macd [12, 26, 0]", call_form<MacdApi>, 50, {{12, 26, 0}}, IO, IO, IO},
      {"macd [12, 26, 0.5]", call_form<MacdApi>, 50, {{12, 26, 0.5}}, IO, IO, IO},
      {"macd [5, 3, 9]", call_form<MacdApi>, 50, {{5, 3, 9}}, IO, IO, IO},
      {"macd [30, 26, 9] len 20", call_form<MacdApi>, 20, {{30, 26, 9}}, IO, NED, NED},
      {"macd [0.5, 26, 9]", call_form<MacdApi>, 50, {{0.5, 26, 9}}, IO, IO, IO},
      {"macd [26, 26.5, 9]", call_form<MacdApi>, 50, {{26, 26.5, 9}}, OK, OK, OK},
      {"macd NaN short", call_form<MacdApi>, 50, {{kNaN, 26, 9}}, IO, IO, IO},
      {"macd NaN signal", call_form<MacdApi>, 50, {{12, 26, kNaN}}, IO, IO, IO},
      {"macd sets [3, 8, 4], [5, 12, 10] len 20", call_form<MacdApi>, 20, {{3, 8, 4}, {5, 12, 10}}, OK, OK, NED},
      {"macd sets [3, 8, 4], [5, 3, 9] len 50", call_form<MacdApi>, 50, {{3, 8, 4}, {5, 3, 9}}, OK, OK, IO},
  };
  testing::check_error_rows(rows);
}

TEST(MaOscillatorsErrors, MinData) {
  struct Row {
    Vec options;
    std::uint64_t apo, ppo, macd;
  };
  const Row rows[] = {
      {{12, 26, 9}, 26, 27, 34},
      {{12.9, 26.7, 9}, 26, 27, 34},
      // MACD adds the two periods as given: 26.5 + 9.5 = 36.
      {{12, 26.5, 9.5}, 26, 27, 35},
      {{1, 2, 3}, 2, 3, 4},
      {{5, -3, 9}, 0, 1, 5},
      {{5, kNaN, 9}, 0, 1, kCountMax},
      // A sum below 1 leaves MACD no attainable length.
      {{12, 0, 0.5}, 0, 1, kCountMax},
      {{12, 26, kNaN}, 26, 27, kCountMax},
      {{1, 1e30, 9}, kCountMax, kCountMax, kCountMax},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.options[1]);
    EXPECT_EQ(apo::min_data(r.options), r.apo);
    EXPECT_EQ(ppo::min_data(r.options), r.ppo);
    EXPECT_EQ(macd::min_data(r.options), r.macd);
  }
}

// ---------------------------------------------------------------- batch layouts

// Lengths of every output of every series of a batch call.
using Lengths = std::vector<std::vector<std::size_t>>;

template <class R>
Lengths lengths_of(R r) {
  Lengths out;
  if (!r) return out;
  for (const auto& set : r->outputs) {
    out.emplace_back();
    for (const OutVec& o : set) out.back().push_back(o.size());
  }
  return out;
}

TEST(MaOscillatorsBatch, OutputLengthsOfTheRoadTrainRuns) {
  const Bools all = {1, 1};
  auto assets = [](std::vector<std::size_t> lens) {
    std::vector<Vec> data;
    for (std::size_t i = 0; i < lens.size(); ++i) data.push_back(testing::random_walk(lens[i], 60 + i));
    return data;
  };
  struct Row {
    const char* name;
    std::function<Lengths()> run;
    Lengths want;
  };
  const Row rows[] = {
      {"macd whole [12, 26, 9], 100 bars",
       [&] {
         const Vec x = testing::random_walk(100, 1);
         const Series s(x);
         Lengths l;
         auto r = macd::indicator({&s, 1}, Vec{12, 26, 9}, flags_of(all));
         l.emplace_back();
         for (const OutVec& o : r->outputs) l.back().push_back(o.size());
         return l;
       },
       {{75, 67, 67, 88, 74}}},
      {"macd by asset [12, 26, 9], 34 and 100 bars",
       [&] {
         const auto d = assets({34, 100});
         const Series a(d[0]), b(d[1]);
         const Inputs in[2] = {{&a, 1}, {&b, 1}};
         return lengths_of(macd::by_asset<2>(in, Vec{12, 26, 9}, flags_of(all)));
       },
       {{9, 1, 1, 22, 8}, {75, 67, 67, 88, 74}}},
      // Signal 1: the first asset of exactly l bars has an empty long_ema;
      // the second still gets its own.
      {"macd by asset [3, 8, 1], 8 and 20 bars, long_ema only",
       [&] {
         const auto d = assets({8, 20});
         const Series a(d[0]), b(d[1]);
         const Inputs in[2] = {{&a, 1}, {&b, 1}};
         return lengths_of(macd::by_asset<2>(in, Vec{3, 8, 1}, flags_of({0, 1})));
       },
       {{1, 1, 1, 0, 0}, {13, 13, 13, 0, 12}}},
      {"macd by option [3, 8, 4], [5, 12, 10], 30 bars",
       [&] {
         const Vec x = testing::random_walk(30, 2);
         const Series s(x);
         const Vec o1 = {3, 8, 4}, o2 = {5, 12, 10};
         const Options o[2] = {o1, o2};
         return lengths_of(macd::by_option<2>({&s, 1}, o, flags_of(all)));
       },
       {{23, 20, 20, 27, 22}, {19, 10, 10, 25, 18}}},
      {"apo by asset [2, 5], 5 and 500 bars",
       [&] {
         const auto d = assets({5, 500});
         const Series a(d[0]), b(d[1]);
         const Inputs in[2] = {{&a, 1}, {&b, 1}};
         return lengths_of(apo::by_asset<2>(in, Vec{2, 5}, flags_of(all)));
       },
       {{1, 3, 1}, {496, 498, 496}}},
      {"apo by option [2, 5], [3, 20], 20 bars",
       [&] {
         const Vec x = testing::random_walk(20, 3);
         const Series s(x);
         const Vec o1 = {2, 5}, o2 = {3, 20};
         const Options o[2] = {o1, o2};
         return lengths_of(apo::by_option<2>({&s, 1}, o, flags_of({1})));
       },
       {{16, 18, 0}, {1, 17, 0}}},
      {"ppo by option [2, 5], [3, 20], 21 bars",
       [&] {
         const Vec x = testing::random_walk(21, 4);
         const Series s(x);
         const Vec o1 = {2, 5}, o2 = {3, 20};
         const Options o[2] = {o1, o2};
         return lengths_of(ppo::by_option<2>({&s, 1}, o, flags_of({0, 1, 1})));
       },
       {{16, 0, 16}, {1, 0, 1}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.run(), r.want);
  }
}

// Every output of every series equals the definition, so no slot is left
// unwritten; signal period 1 with an option set whose long period is the
// whole series comes first.
TEST(MaOscillatorsBatch, EveryOutputSlotIsWritten) {
  const Vec x = testing::random_walk(30, 9);
  const Series s(x);
  const std::vector<Vec> sets = {{2, 30, 1}, {3, 8, 4}, {1, 2, 1}, {5, 12, 10}, {2, 3, 1.5}, {4, 9, 2},
                                 {6, 6.5, 3}, {3, 7, 9}};
  const std::vector<Options> o(sets.begin(), sets.end());
  for (const Bools& f : {Bools{}, Bools{1}, Bools{0, 1}, Bools{1, 1}}) {
    const bool f0 = !f.empty() && f[0], f1 = f.size() > 1 && f[1];
    auto m = macd::by_option<8>({&s, 1}, o, flags_of(f));
    ASSERT_TRUE(m.ok());
    for (std::size_t k = 0; k < sets.size(); ++k) {
      const auto c = [&](std::size_t i) { return static_cast<std::size_t>(sets[k][i]); };
      EXPECT_TRUE(same_vecs(to_vecs(m->outputs[k]), ref_macd(x, c(0), c(1), c(2), f0, f1))) << "macd set " << k;
    }
    // APO and PPO over the same pairs (those with distinct periods).
    std::vector<Vec> pairs;
    for (const Vec& v : sets)
      if (static_cast<std::size_t>(v[0]) < static_cast<std::size_t>(v[1]) && v[1] < 30) pairs.push_back({v[0], v[1]});
    pairs.resize(4);
    const std::vector<Options> po(pairs.begin(), pairs.end());
    auto a = apo::by_option<4>({&s, 1}, po, flags_of(f));
    auto p = ppo::by_option<4>({&s, 1}, po, flags_of(f));
    ASSERT_TRUE(a.ok() && p.ok());
    for (std::size_t k = 0; k < 4; ++k) {
      const auto sh = static_cast<std::size_t>(pairs[k][0]), lo = static_cast<std::size_t>(pairs[k][1]);
      EXPECT_TRUE(same_vecs(to_vecs(a->outputs[k]), ref_two_ema(x, sh, lo, false, f0, f1))) << "apo set " << k;
      EXPECT_TRUE(same_vecs(to_vecs(p->outputs[k]), ref_two_ema(x, sh, lo, true, f0, f1))) << "ppo set " << k;
    }
  }
}

// ---------------------------------------------------------------- lane states

TEST(MaOscillatorsLanes, GatherZeroFillsScatterWritesOnlyTheAverages) {
  const ema::State e1{1.5, 0.75, 0.25, {}}, e2{-1, 0.5, 0.5, {}}, e3{7, 0, 1, {}};
  macd::State a{e1, e2, e3}, b{e2, e3, e1}, c{e3, e1, e2};
  std::array<macd::State*, 3> refs = {&a, &b, &c};
  macd::SimdState<4> s = macd::load_states<4>(refs);
  const ema::SimdState<4>* parts[3] = {&s.short_ema, &s.long_ema, &s.signal_state};
  const ema::State* want[3][3] = {{&e1, &e2, &e3}, {&e2, &e3, &e1}, {&e3, &e1, &e2}};  // [part][lane]
  for (std::size_t p = 0; p < 3; ++p) {
    for (std::size_t l = 0; l < 3; ++l) {
      EXPECT_EQ(parts[p]->ema.get(l), want[p][l]->ema) << "part " << p << " lane " << l;
      EXPECT_EQ(parts[p]->inv_multiplier.get(l), want[p][l]->inv_multiplier);
      EXPECT_EQ(parts[p]->multiplier.get(l), want[p][l]->multiplier);
    }
    // The lane without a state is 0 in every field.
    EXPECT_EQ(parts[p]->ema.get(3), 0.0);
    EXPECT_EQ(parts[p]->inv_multiplier.get(3), 0.0);
    EXPECT_EQ(parts[p]->multiplier.get(3), 0.0);
  }
  // Changed averages and multipliers: only the averages go back.
  s.short_ema.ema = Lanes<4>::splat(10);
  s.long_ema.ema = Lanes<4>::splat(11);
  s.signal_state.ema = Lanes<4>::splat(12);
  s.long_ema.multiplier = Lanes<4>::splat(13);
  macd::store_states<4>(s, refs);
  for (const macd::State* m : refs) {
    EXPECT_EQ(m->short_ema.ema, 10);
    EXPECT_EQ(m->long_ema.ema, 11);
    EXPECT_EQ(m->signal_state.ema, 12);
  }
  EXPECT_EQ(a.long_ema.multiplier, e2.multiplier);
  EXPECT_EQ(b.long_ema.multiplier, e3.multiplier);

  // The two-EMA form: a gather and a scatter with nothing in between change
  // nothing, whether the state is APO's or PPO's.
  apo::State two{e1, e3};
  const std::string before = json::write(two);
  std::array<apo::State*, 1> one = {&two};
  apo::store_states<2>(apo::load_states<2>(one), one);
  EXPECT_EQ(json::write(two), before);
  apo::SimdState<1> single = apo::load_states<1>(one);
  EXPECT_EQ(single.long_ema.ema, 7);
  single.long_ema.ema = 8;
  single.short_ema.multiplier = 9;
  apo::store_states<1>(single, one);
  EXPECT_EQ(two.long_ema.ema, 8);
  EXPECT_EQ(two.short_ema.multiplier, 0.25);
}

// ---------------------------------------------------------------- cross-form

TEST(MaOscillatorsCrossForm, AllForms) {
  using testing::CrossCase;
  const std::vector<Vec> pairs = {{2, 5}, {3, 20}, {1, 2}, {12, 26}, {2.5, 4.9}, {7, 8}, {5, 40}, {9, 10.5}};
  for (const CrossCase& c : std::vector<CrossCase>{
           {"12/26", {12, 26}, pairs}, {"1/2", {1, 2}, pairs}, {"2.5/4.9", {2.5, 4.9}, pairs}}) {
    testing::check_cross_forms<ApoApi>(c);
    testing::check_cross_forms<PpoApi>(c);
  }
  const std::vector<Vec> triples = {{12, 26, 9}, {3, 10, 1}, {5, 5.5, 3}, {3, 10.6, 3.6}, {1, 2, 1.5},
                                    {2, 30, 2},  {4, 7, 12}, {8, 9, 1}};
  for (const CrossCase& c : std::vector<CrossCase>{{"12/26/9", {12, 26, 9}, triples},
                                                   {"signal 1", {3, 10, 1}, triples},
                                                   {"signal 1.5", {3, 10, 1.5}, triples},
                                                   {"equal periods", {5, 5.5, 3}, triples},
                                                   {"fractional sum", {3, 10.6, 3.6}, triples}})
    testing::check_cross_forms<MacdApi>(c);
}

// Inputs with NaN, infinities and zeros run through every form alike.
TEST(MaOscillatorsCrossForm, NonFiniteAndZeroInputs) {
  testing::CrossCase c{"non-finite", {3, 8, 4}, {{3, 8, 4}, {1, 2, 1}, {5, 11, 2}}};
  c.make_inputs = [](std::size_t n, std::uint32_t seed, std::size_t inputs) {
    // The shared non-finite bars, and the first 60 bars zero or negative in
    // some series: PPO's divisor floor.
    std::vector<Vec> d = testing::non_finite_inputs(n, seed, inputs);
    if (seed % 2 == 0)
      for (Vec& x : d)
        for (std::size_t i = 0; i < n && i < 60; ++i) x[i] = seed % 4 == 0 ? 0.0 : -x[i];
    return d;
  };
  testing::check_cross_forms<MacdApi>(c);
  c.options = {3, 8};
  c.option_sets = {{3, 8}, {1, 2}, {5, 11}};
  testing::check_cross_forms<ApoApi>(c);
  testing::check_cross_forms<PpoApi>(c);
}

}  // namespace
}  // namespace ovira
