// HIGHPASS, SUPERSMOOTHER and ROOFINGFILTER: coefficients, worked examples
// with their state texts, the roofing filter's alignment and embedded
// warm-up, errors of every form, min_data, the state texts' reader, the lane
// forms, and the generic cross-form check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/count.hpp"
#include "common/cpu.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/ehlers_filters/highpass.hpp"
#include "indicators/ehlers_filters/roofingfilter.hpp"
#include "indicators/ehlers_filters/supersmoother.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using testing::Bools;
using testing::same;
using testing::same_bits;
using testing::Vec;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 2^64 as a double, one past the largest std::uint64_t. The error rows expect a period this large
// to give NotEnoughData rather than InvalidOptions.
constexpr double k2p64 = 18446744073709551616.0;
constexpr auto kOk = testing::kOk;
constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;

// Each macro wraps one indicator namespace as the Api type taken by the templated helpers below
// (whole, continued, call_form, check_cross_forms).
OVIRA_CROSS_FORM_API(HighpassApi, ::ovira::highpass);
OVIRA_CROSS_FORM_API(SuperSmootherApi, ::ovira::supersmoother);
OVIRA_CROSS_FORM_API(RoofingApi, ::ovira::roofingfilter);

// Ten bars shared by the worked examples. A filter of period n gives its first output at bar n, so
// period 3 yields 7 values and period 9 only one.
const Vec kBars = {10.0, 11.5, 12.0, 11.0, 13.0, 12.5, 14.0, 13.5, 15.0, 14.5};

// ============================================================ coefficients

TEST(EhlersFiltersCoefficients, HighPass) {
  // Every row fits a1 = (1 − sin(2π/n)) / cos(2π/n) and a2 = (1 + a1) / 2. For n = 3: sin is 0.866
  // and cos is −0.5, so a1 = 0.134 / −0.5 = −0.268 and a2 = 0.366. For n = 4 the numerator is 0,
  // so a1 = 0 exactly.
  const struct {
    std::uint64_t n;
    double a1, a2;
  } rows[] = {
      {1, 1.0000000000000002, 1.0},  // sin(2 pi) is -2.4e-16 in float64
      {2, -0.9999999999999999, 5.551115123125783e-17},
      {3, -0.2679491924311227, 0.36602540378443865},
      {4, 0.0, 0.5},  // sin of the float64 nearest pi / 2 is 1
      {5, 0.1583844403245364, 0.5791922201622682},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.n);
    const highpass::State s = highpass::State::coefficients(r.n);
    EXPECT_TRUE(same(s.a1, r.a1) && same(s.a2, r.a2)) << s.a1 << " " << s.a2;
    // A state fresh from coefficients() has zero moving fields, so the first step sees a previous
    // input and output of 0.
    EXPECT_TRUE(same(s.y1, 0.0) && same(s.prev_real, 0.0));
  }
}

TEST(EhlersFiltersCoefficients, SuperSmoother) {
  // Every row fits a1 = 2·e^(−1.414π/n)·cos(1.414π/n), a2 = −e^(−2.828π/n) and b0 = (1 − a1 − a2)
  // / 2. For n = 10: e^(−0.444) = 0.641 and cos 0.444 = 0.903, so a1 = 1.158, a2 = −0.411 and b0 =
  // 0.127.
  const struct {
    std::uint64_t n;
    double a1, a2, b0;
  } rows[] = {
      {1, -0.00628280588830322, -0.00013852994804330142, 0.5032106679181733},
      {2, -0.13136568542394497, -0.011769874597603045, 0.571567780010774},
      {3, 0.04091605794123249, -0.051742557438963194, 0.5054132497488654},
      {10, 1.158160584385297, -0.411295887559595, 0.12656765158714905},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.n);
    const supersmoother::State s = supersmoother::State::coefficients(r.n);
    EXPECT_TRUE(same(s.a1, r.a1) && same(s.a2, r.a2) && same(s.b0, r.b0)) << s.a1 << " " << s.a2 << " " << s.b0;
  }
  // The periods range from 1 to 1000, so the gain identity is checked where a1 is negative as well
  // as near 2.
  for (std::uint64_t n : {1ull, 2ull, 7ull, 10ull, 48ull, 1000ull}) {
    const supersmoother::State s = supersmoother::State::coefficients(n);
    // Unit gain at zero frequency, so a long constant input tends to itself.
    EXPECT_NEAR(2.0 * s.b0 + s.a1 + s.a2, 1.0, 1e-15) << n;
    // The constants are 1.414 and 2.828, not the square root of 2.
    const double g = 3.141592653589793 / static_cast<double>(n);
    EXPECT_NE(s.a2, -std::exp(-2.0 * std::sqrt(2.0) * g)) << n;
  }
  // 400 flat bars at period 10 let the recursion settle. With unit gain at zero frequency, the
  // last output lands within 1e-12 of the input.
  const Vec flat(400, 7.25);
  auto r = supersmoother::indicator(testing::One(flat).in(), Vec{10.0});
  ASSERT_TRUE(r.ok());
  EXPECT_NEAR(r->outputs[0].view().back(), 7.25, 1e-12);
}

// ============================================================ worked examples

struct Example {
  const char* name;
  Vec options;
  Vec first;  // the main output, bit for bit
  Vec second;  // ROOFINGFILTER: `highpass` (asked for); else unused
  // The expected state text after the last bar, compared as an exact string.
  const char* state;
};

// Runs each row over kBars once as a whole call with every optional output on. It then runs the
// row again as two calls, split just after the first output. Both runs must give the same outputs
// and the same state text.
template <class Api>
void check_examples(std::span<const Example> rows) {
  for (const Example& e : rows) {
    SCOPED_TRACE(e.name);
    // One flag per optional output, all set, so ROOFINGFILTER also returns highpass.
    const Bools flags(Api::kOptionalOutputs, 1);
    const testing::Got w = testing::whole<Api>(kBars, e.options, flags);
    ASSERT_TRUE(w.ok);
    std::vector<Vec> want{e.first};
    // Forms without optional outputs compare the main output alone.
    if (Api::kOptionalOutputs) want.push_back(e.second);
    EXPECT_TRUE(testing::same_vecs(w.outputs, want));
    EXPECT_EQ(w.state, e.state);
    // Continued after the first output: the rest of the outputs, the same state.
    if (e.first.size() < 2) continue;
    // head ends one bar after the first output. For period 3 with 7 outputs, head = 10 − 7 + 1 =
    // 4: bars 0..3 produce the first value and bars 4..9 the other six.
    const std::size_t head = kBars.size() - e.first.size() + 1;
    const testing::Got c = testing::continued<Api>(Vec(kBars.begin(), kBars.begin() + head),
                                                   Vec(kBars.begin() + head, kBars.end()), e.options, flags);
    ASSERT_TRUE(c.ok);
    // Only the main output of the continuation is compared.
    EXPECT_TRUE(same_bits(c.outputs[0], Vec(e.first.begin() + 1, e.first.end())));
    EXPECT_EQ(c.state, e.state);
  }
}

TEST(EhlersFiltersExamples, HighPass) {
  // "period 3.9" matches "period 3" bit for bit, so the period is cut to a whole count. The values
  // fit y = a2·(x − prev_real) + a1·y1 from a zeroed state. For period 1: bar 0 gives 10 − 0 = 10,
  // and bar 1 gives 1.5 + a1·10 = 11.500000000000002. Because a1 sits just above 1, the excess
  // keeps growing bar by bar.
  const Example rows[] = {
      {"period 3", {3.0},
       {-0.4460598986377041, 0.8515721971847585, -0.41119078442467216, 0.6592163442983687, -0.35964918898436415,
        0.6454058154235266, -0.3559486689253035},
       {},
       R"({"y1":-0.3559486689253035,"prev_real":14.5,"a1":-0.2679491924311227,"a2":0.36602540378443865})"},
      {"period 3.9 as 3", {3.9},
       {-0.4460598986377041, 0.8515721971847585, -0.41119078442467216, 0.6592163442983687, -0.35964918898436415,
        0.6454058154235266, -0.3559486689253035},
       {},
       R"({"y1":-0.3559486689253035,"prev_real":14.5,"a1":-0.2679491924311227,"a2":0.36602540378443865})"},
      // a1 = 0: half the difference of the last two bars, the first (x4 - x3) / 2.
      {"period 4", {4.0}, {1.0, -0.25, 0.75, -0.25, 0.75, -0.25}, {},
       R"({"y1":-0.25,"prev_real":14.5,"a1":0.0,"a2":0.5})"},
      {"period 1: from bar 1", {1.0},
       {11.500000000000002, 12.000000000000004, 11.000000000000007, 13.000000000000009, 12.500000000000012,
        14.000000000000016, 13.50000000000002, 15.000000000000023, 14.500000000000027},
       {},
       R"({"y1":14.500000000000027,"prev_real":14.5,"a1":1.0000000000000002,"a2":1.0})"},
      {"period 9: one output", {9.0}, {0.19735137702537162}, {},
       R"({"y1":0.19735137702537162,"prev_real":14.5,"a1":0.4663076581549987,"a2":0.7331538290774994})"},
  };
  check_examples<HighpassApi>(rows);
}

TEST(EhlersFiltersExamples, SuperSmoother) {
  // The "period 5.5" coefficients equal those of "ss 5" in the roofing rows, so the period is
  // truncated. y2 holds the output before y1: for period 3 it is the second-to-last value,
  // 14.280165079414804.
  const Example rows[] = {
      {"period 3", {3.0},
       {11.545356520981425, 11.977839522777408, 12.780737571580623, 13.296624467853418, 13.781601777333472,
        14.280165079414804, 14.780883607826635},
       {},
       R"({"y1":14.780883607826635,"y2":14.280165079414804,"prev_real":14.5,"a1":0.04091605794123249,"a2":-0.051742557438963194,"b0":0.5054132497488654})"},
      {"period 5.5 as 5", {5.5},
       {12.526020437786322, 13.071989621320768, 13.605339727432986, 14.11486355526933, 14.614162337786404},
       {},
       R"({"y1":14.614162337786404,"y2":14.11486355526933,"prev_real":14.5,"a1":0.5187441641045029,"a2":-0.16916430712343503,"b0":0.32521007150946607})"},
      {"period 1: from bar 1", {1.0},
       {10.787413610766192, 11.756978372846971, 11.498484169321387, 12.003184592387449, 12.754865468663423,
        13.25328355542262, 13.75325862893773, 14.253259004688354, 14.753259005780652},
       {},
       R"({"y1":14.753259005780652,"y2":14.253259004688354,"prev_real":14.5,"a1":-0.00628280588830322,"a2":-0.00013852994804330142,"b0":0.5032106679181733})"},
  };
  check_examples<SuperSmootherApi>(rows);
}

TEST(EhlersFiltersExamples, RoofingFilter) {
  // In both rows ss_state.prev_real equals hp_state.y1, because the smoother's last input is the
  // last high-pass output. In "ss 5, hp 3", hp_state equals the stand-alone HIGHPASS period 3
  // state exactly.
  const Example rows[] = {
      // The longer period is the high-pass one: both outputs begin at bar 5.
      {"ss 3, hp 5", {3.0, 5.0},
       {0.5018779449486596, 0.3782873342267846, 0.34080991231944596, 0.3427429730436873, 0.3442974301079247},
       {-0.11838082825959965, 0.8500386490143506, -0.15496321440277117, 0.8442445682593283, -0.15588090664035054},
       R"({"hp_state":{"y1":-0.15588090664035054,"prev_real":14.5,"a1":0.1583844403245364,"a2":0.5791922201622682},"ss_state":{"y1":0.3442974301079247,"y2":0.3427429730436873,"prev_real":-0.15588090664035054,"a1":0.04091605794123249,"a2":-0.051742557438963194,"b0":0.5054132497488654}})"},
      // Exchanged: `highpass` begins at bar 3, two values from the warm-up.
      {"ss 5, hp 3", {5.0, 3.0},
       {0.15637053399870657, 0.15793923255207917, 0.15289999813267702, 0.14552923379921984, 0.14376159780826936},
       {-0.4460598986377041, 0.8515721971847585, -0.41119078442467216, 0.6592163442983687, -0.35964918898436415,
        0.6454058154235266, -0.3559486689253035},
       R"({"hp_state":{"y1":-0.3559486689253035,"prev_real":14.5,"a1":-0.2679491924311227,"a2":0.36602540378443865},"ss_state":{"y1":0.14376159780826936,"y2":0.14552923379921984,"prev_real":-0.3559486689253035,"a1":0.5187441641045029,"a2":-0.16916430712343503,"b0":0.32521007150946607}})"},
  };
  check_examples<RoofingApi>(rows);
}

// ============================================================ roofing filter

TEST(EhlersFiltersRoofing, AlignmentAndTheStandAloneStages) {
  const Vec x = testing::random_walk(100, 5);
  const struct {
    Vec options;
    std::size_t roofing, highpass;  // lengths
  } rows[] = {{{10, 48}, 52, 52}, {{48, 10}, 52, 90}, {{10.9, 48.2}, 52, 52}, {{7, 7}, 93, 93}, {{99, 1}, 1, 99}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.options[0]);
    const testing::Got w = testing::whole<RoofingApi>(x, r.options, {1});
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.outputs[0].size(), r.roofing);
    // `highpass` is the stand-alone high-pass filter.
    const testing::Got hp = testing::whole<HighpassApi>(x, {r.options[1]}, {});
    EXPECT_TRUE(same_bits(w.outputs[1], hp.outputs[0]));
    EXPECT_EQ(w.outputs[1].size(), r.highpass);
    // `roofing` is the super smoother run from a zero state over the whole
    // high-pass series from bar 0 (the warm-up included).
    const highpass::State h0 = highpass::State::coefficients(to_count(r.options[1]));
    supersmoother::State s = supersmoother::State::coefficients(to_count(r.options[0]));
    highpass::State h = h0;
    Vec want;
    // m is the first bar with a roofing output, 48 for {10, 48}. Stepping still starts at bar 0,
    // so the smoother's state carries the whole warm-up.
    const std::size_t m = x.size() - r.roofing;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double y = supersmoother::step(s, highpass::step(h, x[i]));
      if (i >= m) want.push_back(y);
    }
    EXPECT_TRUE(same_bits(w.outputs[0], want));
    // Without the flag only `roofing`; the same roofing values and state.
    for (const Bools& off : {Bools{}, Bools{0}, Bools{0, 1}}) {
      const testing::Got w2 = testing::whole<RoofingApi>(x, r.options, off);
      EXPECT_TRUE(w2.outputs[1].empty());
      EXPECT_TRUE(same_bits(w2.outputs[0], w.outputs[0]));
      EXPECT_EQ(w2.state, w.state);
    }
    // The state text reads back, and ties the smoother's last input to the high-pass filter's last
    // output.
    auto st = json::read<roofingfilter::State>(w.state);
    ASSERT_TRUE(st.ok());
    EXPECT_TRUE(same(st.value().ss_state.prev_real, st.value().hp_state.y1));
  }
}

// The warm-up as embedding indicators call it: the high-pass slice is aligned
// to the end of the values, and the steps stop after max(nss, nhp) values.
TEST(EhlersFiltersRoofing, WarmUpFillsAnEndAlignedSlice) {
  const Vec x = testing::random_walk(20, 9);
  // High-pass period 2 on 20 bars gives outputs for bars 2..19, so bar b sits at index b − 2.
  const testing::Got hp = testing::whole<HighpassApi>(x, {2.0}, {});  // bars 2 .. 19
  const struct {
    std::size_t values, slice, first_bar;
  } rows[] = {{8, 6, 2}, {8, 3, 5}, {8, 0, 8}, {5, 5, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.slice);
    // A value of -1 marks cells the warm-up never wrote.
    Vec out(r.slice, -1.0);
    // nss 8, nhp 2: the warm-up steps min(8, values) values.
    const roofingfilter::State s =
        roofingfilter::State::warm_up(Series(x).first(r.values), 8, 2, SeriesMut(out.data(), out.size()));
    for (std::size_t k = 0; k < r.slice; ++k) {
      const std::size_t bar = r.first_bar + k;
      // Bars 0 and 1 are stepped during the warm-up, but the stand-alone filter returns nothing
      // for them to compare.
      if (bar < 2) {
        continue;  // bars before the stand-alone filter's first output
      }
      EXPECT_TRUE(same(out[k], hp.outputs[0][bar - 2])) << bar;
    }
    // No row passes more than nss = 8 values, so every value given is stepped and the last one is
    // the high-pass filter's prev_real.
    EXPECT_TRUE(same(s.hp_state.prev_real, x[r.values - 1]));
    EXPECT_TRUE(same(s.ss_state.prev_real, s.hp_state.y1));
  }
  // A slice over the whole of a longer input: the values past the warm-up are
  // not written.
  Vec out(12, -1.0);
  // With nss 3, nhp 2 and 12 values, only bars 0..2 are stepped. out[k] holds bar k's high-pass
  // value up to k = 2, and the cells after that keep -1.
  roofingfilter::State::warm_up(Series(x).first(12), 3, 2, SeriesMut(out.data(), out.size()));
  EXPECT_EQ(out[2], hp.outputs[0][0]);
  EXPECT_EQ(out[3], -1.0);
  // No values: the coefficients and zeros.
  const roofingfilter::State z = roofingfilter::State::warm_up(Series(), 10, 48);
  EXPECT_EQ(json::write(z.hp_state), json::write(highpass::State::coefficients(48)));
  EXPECT_EQ(json::write(z.ss_state), json::write(supersmoother::State::coefficients(10)));
}

// ============================================================ errors

template <class Api>
Result<int> call(testing::Form f, const Vec& x, const std::vector<Vec>& sets) {
  return testing::call_form<Api>(f, x, sets);
}

TEST(EhlersFiltersErrors, EveryFormEveryIndicator) {
  // The whole input tests the options first, the batch forms the lengths
  // first; a NaN or infinite period is InvalidOptions everywhere.
  for (const auto& call_one : {call<HighpassApi>, call<SuperSmootherApi>}) {
    // Each row holds a label, the caller, a bar count, option sets, then the expected result of
    // three forms. The first column is the whole-input form; the other two are batch forms. The
    // by-option rows show that only the third follows every set, the first two the first set
    // alone. Period n needs n + 1 bars: period 4 fails on 4 bars and passes on 5.
    const testing::ErrorRow rows[] = {
        {"p 4, 5 bars", call_one, 5, {{4}}, kOk, kOk, kOk},
        {"p 4, 4 bars", call_one, 4, {{4}}, kShort, kShort, kShort},
        {"p 1, 2 bars", call_one, 2, {{1}}, kOk, kOk, kOk},
        {"p 0.5", call_one, 5, {{0.5}}, kInvalid, kInvalid, kInvalid},
        {"p 0", call_one, 5, {{0.0}}, kInvalid, kInvalid, kInvalid},
        {"p -3", call_one, 5, {{-3.0}}, kInvalid, kInvalid, kInvalid},
        {"p 0.5, no bars", call_one, 0, {{0.5}}, kInvalid, kShort, kShort},
        {"p NaN", call_one, 5, {{kNaN}}, kInvalid, kInvalid, kInvalid},
        {"p NaN, no bars", call_one, 0, {{kNaN}}, kInvalid, kInvalid, kInvalid},
        {"p +inf", call_one, 5, {{kInf}}, kInvalid, kInvalid, kInvalid},
        {"p 1e300", call_one, 50, {{1e300}}, kShort, kShort, kShort},
        {"p 2^64", call_one, 50, {{k2p64}}, kShort, kShort, kShort},
        {"by option: one long set", call_one, 10, {{5}, {10}}, kOk, kOk, kShort},
        {"by option: 0.5 beside 3, 4 bars", call_one, 4, {{3}, {0.5}}, kOk, kOk, kInvalid},
        {"by option: 0.5 beside 3, 3 bars", call_one, 3, {{3}, {0.5}}, kShort, kShort, kShort},
    };
    testing::check_error_rows(rows);
  }
  // ROOFINGFILTER needs max(nss, nhp) + 1 bars, so {10, 48} passes on 49 bars while {48, 10} fails
  // on 48. A bad period in either slot is InvalidOptions. {30, 5} on 30 bars is short only in the
  // third column.
  const testing::ErrorRow rows[] = {
      {"10, 48: 49 bars", call<RoofingApi>, 49, {{10, 48}}, kOk, kOk, kOk},
      {"48, 10: 48 bars", call<RoofingApi>, 48, {{48, 10}}, kShort, kShort, kShort},
      {"ss 0.5", call<RoofingApi>, 60, {{0.5, 10}}, kInvalid, kInvalid, kInvalid},
      {"hp 0.5", call<RoofingApi>, 60, {{10, 0.5}}, kInvalid, kInvalid, kInvalid},
      {"hp -3, too short", call<RoofingApi>, 5, {{10, -3}}, kInvalid, kShort, kShort},
      {"ss NaN", call<RoofingApi>, 60, {{kNaN, 10}}, kInvalid, kInvalid, kInvalid},
      {"hp NaN", call<RoofingApi>, 60, {{10, kNaN}}, kInvalid, kInvalid, kInvalid},
      {"hp -inf", call<RoofingApi>, 60, {{10, -kInf}}, kInvalid, kInvalid, kInvalid},
      {"ss 1e300", call<RoofingApi>, 60, {{1e300, 10}}, kShort, kShort, kShort},
      {"by option: one long set", call<RoofingApi>, 30, {{10, 20}, {30, 5}}, kOk, kOk, kShort},
  };
  testing::check_error_rows(rows);
}

TEST(EhlersFiltersErrors, EmptyChunkLeavesTheStateUnchanged) {
  const Vec x = testing::random_walk(30, 2);
  auto r = roofingfilter::indicator(testing::One(x).in(), Vec{5.0, 8.0});
  ASSERT_TRUE(r.ok());
  // The text is captured before the call, so the comparison shows the failed batch left the state
  // as it was.
  const std::string before = json::write(r->state);
  const Series empty;
  // One empty series with the highpass flag on still fails before anything is stepped.
  auto b = roofingfilter::batch(r->state, {&empty, 1}, testing::flags_of({1}));
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error(), kShort);
  EXPECT_EQ(json::write(r->state), before);
  auto h = highpass::indicator(testing::One(x).in(), Vec{5.0});
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(highpass::batch(h->state, {&empty, 1}).error(), kShort);
}

TEST(EhlersFiltersErrors, MinDataSaturates) {
  // one is count(options[0]) + 1, and roofing is max of both counts + 1. NaN and 0 count as 0, so
  // they need one bar. 1e30 and infinity saturate at kCountMax instead of wrapping.
  // 18446744073709549568 is the largest double below 2^64, so its count plus one still fits, as
  // 18446744073709549569.
  const struct {
    Vec options;
    std::uint64_t one, roofing;  // HIGHPASS / SUPERSMOOTHER, ROOFINGFILTER
  } rows[] = {
      {{10.0, 48.0}, 11, 49},
      {{48.0, 10.0}, 49, 49},
      {{10.9, 3.0}, 11, 11},
      {{0.0, 0.0}, 1, 1},
      {{kNaN, 48.0}, 1, 49},
      {{10.0, kNaN}, 11, 11},
      {{1e30, 2.0}, kCountMax, kCountMax},
      {{kInf, 2.0}, kCountMax, kCountMax},
      {{18446744073709549568.0, 1.0}, 18446744073709549569ull, 18446744073709549569ull},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.options[0]);
    // The single filters read only the first option, as {10.0, kNaN} giving 11 shows.
    EXPECT_EQ(highpass::min_data(r.options), r.one);
    EXPECT_EQ(supersmoother::min_data(r.options), r.one);
    EXPECT_EQ(roofingfilter::min_data(r.options), r.roofing);
  }
}

// ============================================================ state texts

TEST(EhlersFiltersJson, ReadTables) {
  using testing::TextRow;
  const std::string hp = R"({"y1":-0.25,"prev_real":14.5,"a1":0.0,"a2":0.5})";
  // Each TextRow pairs a text with the expected error, empty when the read succeeds. Field order
  // is free and unknown fields are skipped, even nested ones. The array form follows the order y1,
  // prev_real, a1, a2. Wrong length, trailing values, duplicate or missing fields, and a wrong
  // type each fail with a line and column.
  const TextRow hp_rows[] = {
      {hp, ""},
      {R"({"a2":0.5,"a1":0.0,"other":[1,{"a":2}],"prev_real":14.5,"y1":-0.25})", ""},
      {"[-0.25, 14.5, 0.0, 0.5]", ""},
      {"[-0.25, 14.5, 0.0]", "invalid length 3, expected struct State with 4 elements at line 1 column 18"},
      {"[-0.25, 14.5, 0.0, 0.5, 1.0]", "trailing characters at line 1 column 25"},
      {R"({"y1":-0.25,"y1":-0.25,"prev_real":14.5,"a1":0.0,"a2":0.5})", "duplicate field `y1` at line 1 column 17"},
      {R"({"y1":-0.25,"prev_real":14.5,"a1":0.0})", "missing field `a2` at line 1 column 38"},
      {"7", "invalid type: integer `7`, expected struct State at line 1 column 1"},
  };
  testing::check_text_rows<highpass::State>(hp_rows, hp);

  // The array form takes the six fields in the order y1, y2, prev_real, a1, a2, b0.
  const std::string ss = R"({"y1":1.0,"y2":2.0,"prev_real":3.0,"a1":0.5,"a2":-0.25,"b0":0.375})";
  const TextRow ss_rows[] = {
      {ss, ""},
      {"[1, 2, 3, 0.5, -0.25, 0.375]", ""},
      {"[1, 2, 3, 0.5, -0.25]", "invalid length 5, expected struct State with 6 elements at line 1 column 21"},
      {R"({"y1":1.0,"y2":2.0,"y2":2.0})", "duplicate field `y2` at line 1 column 24"},
      {R"({"y1":1.0,"y2":2.0,"prev_real":3.0,"a1":0.5,"a2":-0.25})", "missing field `b0` at line 1 column 55"},
  };
  testing::check_text_rows<supersmoother::State>(ss_rows, ss);

  // The roofing text nests the other two states. Its array form is the two member arrays, hp
  // first.
  const std::string rf = R"({"hp_state":)" + hp + R"(,"ss_state":)" + ss + "}";
  const TextRow rf_rows[] = {
      {rf, ""},
      {"[[-0.25, 14.5, 0.0, 0.5], [1, 2, 3, 0.5, -0.25, 0.375]]", ""},
      {R"({"ss_state":[1, 2, 3, 0.5, -0.25, 0.375],"x":null,"hp_state":)" + hp + "}", ""},
      {"[[-0.25, 14.5, 0.0, 0.5]]", "invalid length 1, expected struct State with 2 elements at line 1 column 25"},
      {R"({"hp_state":)" + hp + "}", "missing field `ss_state` at line 1 column 60"},
      {hp, "missing field `hp_state` at line 1 column 47"},
  };
  testing::check_text_rows<roofingfilter::State>(rf_rows, rf);
}

// A state that holds NaN or an infinity reads back from its own text and
// continues exactly like the original.
TEST(EhlersFiltersJson, NonFiniteFieldsReadBack) {
  Vec x = testing::random_walk(40, 4);
  x.back() = kInf;
  auto r = highpass::indicator(testing::One(x).in(), Vec{4.0});
  ASSERT_TRUE(r.ok());
  const std::string text = json::write(r->state);
  // At period 4, a1 = 0, so an infinite last bar gives y1 = 0.5·(inf − prev) = inf. Infinity is
  // written as 1e999, which reads back and rewrites to the same text.
  EXPECT_EQ(text, R"({"y1":1e999,"prev_real":1e999,"a1":0.0,"a2":0.5})");
  auto back = json::read<highpass::State>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), text);
  x.back() = 1.0;
  // A NaN at bar 30 must leave at least one NaN field in the roofing state; NaN is written as
  // null.
  x[30] = kNaN;
  auto n = roofingfilter::indicator(testing::One(x).in(), Vec{3.0, 5.0});
  ASSERT_TRUE(n.ok());
  const std::string ntext = json::write(n->state);
  EXPECT_NE(ntext.find("null"), std::string::npos);
  auto nback = json::read<roofingfilter::State>(ntext);
  ASSERT_TRUE(nback.ok()) << nback.error();
  EXPECT_EQ(json::write(nback.value()), ntext);
  const Vec more = {1.0, 2.0};
  // Both states step the same two bars. Equal outputs show the round trip through text lost
  // nothing.
  auto a = roofingfilter::batch(n->state, testing::One(more).in());
  auto b = roofingfilter::batch(nback.value(), testing::One(more).in());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(testing::same_outputs(a.value(), b.value()));
}

// ============================================================ lane forms

// Every lane of every width steps like the scalar step from the same state,
// each lane with its own coefficients; the gather fills missing lanes with 0
// and the scatter writes back only the moving fields.
template <std::size_t L>
void check_roofing_lanes() {
  SCOPED_TRACE(L);
  std::array<roofingfilter::State, L> scalar{};
  for (std::size_t l = 0; l < L; ++l) {
    const Vec x = testing::random_walk(30 + l, static_cast<std::uint32_t>(l));
    scalar[l] = roofingfilter::State::warm_up(x, 3 + l, 5 + 2 * l);
  }
  // lanes starts as a copy of the warmed states, and scalar goes on stepping alone as the
  // reference.
  std::array<roofingfilter::State, L> lanes = scalar;
  std::array<roofingfilter::State*, L> refs{};
  for (std::size_t l = 0; l < L; ++l) refs[l] = &lanes[l];
  // load_states gathers the L states through the pointers into one lane-wise state.
  roofingfilter::SimdState<L> s = roofingfilter::load_states<L>(refs);
  alignas(16) std::array<double, L> x{}, r{}, h{};
  for (int bar = 0; bar < 20; ++bar) {
    // Each lane gets a distinct sine around 100.
    for (std::size_t l = 0; l < L; ++l) x[l] = 100.0 + std::sin(bar * 0.7 + static_cast<double>(l));
    lanes_t<L> hv;
    // update takes one value per lane, returns the roofing values and writes the high-pass values
    // into hv.
    const lanes_t<L> rv = s.update(load_lanes<lanes_t<L>>(x.data()), hv);
    store_lanes(r.data(), rv);
    store_lanes(h.data(), hv);
    for (std::size_t l = 0; l < L; ++l) {
      double hs = 0.0;
      // The scalar step returns roofing and writes the high-pass value through hs.
      const double rs = roofingfilter::step(scalar[l], x[l], hs);
      ASSERT_TRUE(same(r[l], rs) && same(h[l], hs)) << "lane " << l << " bar " << bar;
    }
  }
  // The coefficients are not written back, whatever the lane form holds.
  s.hp_state.a1 = splat<lanes_t<L>>(9.0);
  s.ss_state.b0 = splat<lanes_t<L>>(9.0);
  // lanes[l] still hold the warmed states from before the loop. Matching scalar[l] after 20 bars
  // shows the moving fields were written back and the 9.0 coefficients were not.
  roofingfilter::store_states<L>(s, refs);
  for (std::size_t l = 0; l < L; ++l) EXPECT_EQ(json::write(lanes[l]), json::write(scalar[l])) << l;
}

TEST(EhlersFiltersLanes, EveryWidthStepsLikeTheScalarStep) {
  check_roofing_lanes<1>();
  check_roofing_lanes<2>();
  check_roofing_lanes<4>();
  check_roofing_lanes<8>();
  check_roofing_lanes<16>();
}

TEST(EhlersFiltersLanes, GatherZeroFillsMissingLanes) {
  roofingfilter::State a = roofingfilter::State::warm_up(kBars, 3, 5);
  std::array<roofingfilter::State*, 1> refs{&a};
  // A width-4 gather from a single pointer.
  const roofingfilter::SimdState<4> s = roofingfilter::load_states<4>(refs);
  EXPECT_TRUE(same(s.hp_state.a1.get(0), a.hp_state.a1));
  EXPECT_TRUE(same(s.ss_state.y2.get(0), a.ss_state.y2));
  // Lanes 1..3 have no source state, and every field there reads 0, coefficients included.
  for (std::size_t l = 1; l < 4; ++l) {
    EXPECT_TRUE(same(s.hp_state.a2.get(l), 0.0) && same(s.ss_state.b0.get(l), 0.0) &&
                same(s.ss_state.prev_real.get(l), 0.0));
  }
}

// The baseline kernels and the FMA-targeted copies give the same bits, in the
// whole run and in every lane of a batch.
TEST(EhlersFiltersLanes, KernelCopiesAgree) {
  const testing::One x(testing::random_walk(3000, 12));
  // 16 copies of one input, so every lane of by_asset<16> is checked against the same series.
  const std::vector<Inputs> assets(16, x.in());
  const Vec p10{10.0}, p10_48{10.0, 48.0};
  const Bools all{1};
  auto outputs = [&](bool fma) {
    // set_fma_kernels is a global switch. The lambda turns it back on before returning, so the
    // tests after this one run with the FMA copies.
    set_fma_kernels(fma);
    std::vector<std::vector<Vec>> got;
    // The single filters pass no flags, while roofing sets all of them, so its highpass output is
    // compared too.
    got.push_back(testing::to_vecs(highpass::indicator(x.in(), p10, {})->outputs));
    got.push_back(testing::to_vecs(supersmoother::indicator(x.in(), p10, {})->outputs));
    got.push_back(testing::to_vecs(roofingfilter::indicator(x.in(), p10_48, testing::flags_of(all))->outputs));
    auto hp = highpass::by_asset<16>(assets, p10, {});
    auto ss = supersmoother::by_asset<16>(assets, p10, {});
    auto rf = roofingfilter::by_asset<16>(assets, p10_48, testing::flags_of(all));
    for (const auto* b : {&hp->outputs, &ss->outputs, &rf->outputs})
      for (const auto& o : *b) got.push_back(testing::to_vecs(o));
    set_fma_kernels(true);
    return got;
  };
  // base runs with the FMA copies off and fma with them on; each output is compared bit for bit,
  // pair by pair.
  const auto base = outputs(false), fma = outputs(true);
  ASSERT_EQ(base.size(), fma.size());
  for (std::size_t k = 0; k < base.size(); ++k) EXPECT_TRUE(testing::same_vecs(base[k], fma[k])) << k;
}

// ============================================================ cross-form

TEST(EhlersFiltersCrossForm, AllForms) {
  using testing::CrossCase;
  // Each CrossCase holds a label, the main options, and further option sets. The sets include
  // period 1 and the fractional 10.9.
  const std::vector<CrossCase> one = {
      {"period 10", {10.0}, {{10}, {3}, {48}, {1}, {10.9}, {20}, {4}, {2}}},
      {"period 1", {1.0}, {{1}, {2}}},
      {"period 4", {4.0}, {{4}, {150}, {7}}},
  };
  for (const CrossCase& c : one) {
    testing::check_cross_forms<HighpassApi>(c);
    testing::check_cross_forms<SuperSmootherApi>(c);
  }
  // The roofing sets cover both orders of the two periods, equal periods, and fractional periods.
  const std::vector<CrossCase> two = {
      {"10, 48", {10.0, 48.0}, {{10, 48}, {48, 10}, {3, 5}, {5, 3}, {1, 1}, {20, 20}, {10.9, 48.2}, {2, 90}}},
      {"48, 10", {48.0, 10.0}, {{48, 10}, {7, 2}, {1, 60}}},
      {"1, 1", {1.0, 1.0}, {{1, 1}, {2, 1}}},
  };
  for (const CrossCase& c : two) testing::check_cross_forms<RoofingApi>(c);
}

TEST(EhlersFiltersCrossForm, NonFiniteInputs) {
  testing::CrossCase c{"non-finite", {6.0}, {{6}, {2}, {11}}};
  // Replaces the generated inputs with testing::non_finite_inputs and keeps the same option sets.
  c.make_inputs = testing::non_finite_inputs;
  testing::check_cross_forms<HighpassApi>(c);
  testing::check_cross_forms<SuperSmootherApi>(c);
  testing::CrossCase r{"non-finite", {6.0, 9.0}, {{6, 9}, {9, 2}, {11, 11}}};
  r.make_inputs = testing::non_finite_inputs;
  testing::check_cross_forms<RoofingApi>(r);
}

}  // namespace
}  // namespace ovira
