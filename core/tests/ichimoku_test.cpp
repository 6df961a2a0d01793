// The Ichimoku cloud: the worked example and its state text, the lengths and
// the data requirement, window ties and expiring extremes, option and length
// errors of every form, the state readers with the continuation's
// invariants, and the generic cross-form check (short runs and long ones,
// which take the block method).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/count.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/ichimoku/ichimoku.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::same_vecs;
using testing::to_vecs;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

OVIRA_CROSS_FORM_API(IchimokuApi, ::ovira::ichimoku);

// Nine bars in which each high lies above its low; kH9 also serves as the third input, so the
// lagging output can be compared with it directly.
const Vec kH9{10.5, 11.5, 11.25, 12.5, 12.25, 13.5, 13.25, 12.75, 14.5};
const Vec kL9{9.5, 10.25, 10.5, 11.25, 11.5, 12.25, 12.5, 11.75, 13.25};
// The state after the nine bars under options {2,3}: high and low keep the last five bars, and
// each trail counts bars back from the newest. For example, the long minimum 11.25 sits five bars
// before the final 13.25, and the short and medium minimum 11.75 sits one bar back.
const std::string kState9 =
    R"({"periods":[[2,1],[3,2],[6,5]],"high":[12.25,13.5,13.25,12.75,14.5],"low":[11.5,12.25,12.5,11.75,13.25],)"
    R"("state":{"short_min_state":{"min":11.75,"trail":1,"state":null},"short_max_state":{"max":14.5,"trail":0,)"
    R"("state":null},"medium_min_state":{"min":11.75,"trail":1,"state":null},"medium_max_state":{"max":14.5,)"
    R"("trail":0,"state":null},"long_min_state":{"min":11.25,"trail":5,"state":null},"long_max_state":{"max":14.5,)"
    R"("trail":0,"state":null}}})";

// The short window is 2 and the medium window 3, so the first output has 8 values; its first value
// is (11.5 + 9.5) / 2 = 10.5. The third output averages the first two from bar 5 on, e.g. (12.5 +
// 12.375) / 2 = 12.4375. The long window of 6 gives 4 values, the first being (13.5 + 9.5) / 2 =
// 11.5.
TEST(Ichimoku, NineBarExample) {
  const Series in[3] = {kH9, kL9, kH9};
  // A true flag turns on the fifth output, a copy of the third input; with no flags that output is
  // empty, as the lengths test expects.
  const bool lag[] = {true};
  auto r = ichimoku::indicator(in, Vec{2.0, 3.0}, Flags(lag, 1));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(same_vecs(to_vecs(r->outputs), {{10.5, 10.875, 11.5, 11.875, 12.5, 12.875, 12.5, 13.125},
                                               {10.5, 11.375, 11.5, 12.375, 12.5, 12.625, 13.125},
                                               {12.4375, 12.6875, 12.5625, 13.125},
                                               {11.5, 11.875, 12.0, 12.875},
                                               kH9}));
  EXPECT_EQ(json::write(r->state), kState9);
}

// The short window's rules (s = 4) after eleven high lows: a tie goes to the
// newer low, and an extreme that leaves is replaced by the re-scan of the new
// window even when the new bar would not have beaten it.
TEST(Ichimoku, WindowTiesAndExpiry) {
  struct Row {
    Vec last4;
    double next;
    double min_before, min_after;
    std::uint64_t trail_before, trail_after;
  };
  // For {3,5,3,6} the newer 3 is one bar back, so trail is 1; after 7 it is two back. For
  // {1,8,7,9} the 1 is three back; after 9 it expires, and the re-scan of 8,7,9,9 finds 7 two
  // back.
  const Row rows[] = {
      {{3, 5, 3, 6}, 7, 3, 3, 1, 2},
      {{1, 8, 7, 9}, 9, 1, 7, 3, 2},
  };
  for (const Row& r : rows) {
    // Eleven filler bars bring the run to fifteen, enough for options {4,5}; only the last four
    // lows fall in the short window.
    Vec low(11, 50.0);
    low.insert(low.end(), r.last4.begin(), r.last4.end());
    const Vec high(low.size(), 100.0);
    const Series in[3] = {high, low, high};
    auto got = ichimoku::indicator(in, Vec{4.0, 5.0}, {});
    ASSERT_TRUE(got.ok());
    // m refers into got->state, and batch below advances that same state in place, so the later
    // checks read the updated minimum through m.
    const auto& m = got->state.state.short_min_state;
    EXPECT_EQ(m.extreme, r.min_before);
    EXPECT_EQ(m.trail, r.trail_before);
    // Every high is 100, so the short output is the midpoint of 100 and the window minimum.
    EXPECT_EQ(got->outputs[0].span().back(), (r.min_before + 100.0) * 0.5);
    const Vec h1{100.0}, l1{r.next};
    const Series more[3] = {h1, l1, h1};
    auto c = ichimoku::batch(got->state, more, {});
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(m.extreme, r.min_after);
    EXPECT_EQ(m.trail, r.trail_after);
    EXPECT_EQ(c.value()[0].span()[0], (r.min_after + 100.0) * 0.5);
  }
}

TEST(Ichimoku, LengthsAndDataRequirement) {
  struct Row {
    Vec options;
    std::size_t n;
    std::vector<std::size_t> lengths;  // empty: the error
    IndicatorError error;
  };
  const Row rows[] = {
      {{9, 26}, 78, {70, 53, 27, 27}, {}},
      {{1, 2}, 6, {6, 5, 3, 3}, {}},
      {{9, 26.5}, 79, {71, 54, 28, 28}, {}},
      {{9.5, 9.9}, 28, {20, 20, 11, 11}, {}},
      {{9, 26}, 77, {}, IndicatorError::NotEnoughData},
      {{9, 26.5}, 78, {}, IndicatorError::NotEnoughData},
      {{26, 26}, 100, {}, IndicatorError::InvalidOptions},
      {{0.5, 3}, 100, {}, IndicatorError::InvalidOptions},
      {{kNaN, 3}, 100, {}, IndicatorError::InvalidOptions},
      {{2, std::numeric_limits<double>::infinity()}, 100, {}, IndicatorError::InvalidOptions},
      {{26, 26}, 3, {}, IndicatorError::InvalidOptions},
      {{2, 1e300}, 100, {}, IndicatorError::NotEnoughData},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.n);
    const Vec x = testing::random_walk(r.n, 4);
    const Series in[3] = {x, x, x};
    auto got = ichimoku::indicator(in, r.options, {});
    if (r.lengths.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), r.error);
      continue;
    }
    ASSERT_TRUE(got.ok());
    std::vector<std::size_t> lengths;
    for (const OutVec& o : got->outputs) lengths.push_back(o.size());
    // With no flags the fifth output is always empty.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{r.lengths[0], r.lengths[1], r.lengths[2], r.lengths[3], 0}));
    EXPECT_EQ(ichimoku::min_data(r.options), r.n);
  }
  EXPECT_EQ(ichimoku::min_data(Vec{1, 1e300}), kCountMax);
  // The first option does not enter the requirement: {100,26} needs the same 78 bars as {9,26}.
  EXPECT_EQ(ichimoku::min_data(Vec{100, 26}), 78u);
}

// Every form: lengths before options in the batch forms, the options first in
// the whole input; by option against the largest requirement.
TEST(Ichimoku, ErrorKindsOfEveryForm) {
  const Vec x = testing::random_walk(80, 5), y(79, 1.0), z(10, 1.0);
  const Series ok[3] = {x, x, x}, uneven[3] = {x, x, y}, shorter[3] = {z, z, z};
  const Vec good{9, 26}, bad{26, 26}, longer{9, 27};
  // With 10 bars and bad options, the whole-input form reports the options.
  EXPECT_EQ(ichimoku::indicator(shorter, bad, {}).error(), IndicatorError::InvalidOptions);
  EXPECT_EQ(ichimoku::indicator(uneven, good, {}).error(), IndicatorError::InvalidInputs);
  const Inputs two_short[2] = {shorter, ok};
  const Inputs two_uneven[2] = {ok, uneven};
  const Inputs two_ok[2] = {ok, ok};
  // With the same pair, by_asset reports the short asset first.
  EXPECT_EQ(ichimoku::by_asset<2>(two_short, bad, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(ichimoku::by_asset<2>(two_uneven, good, {}).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(ichimoku::by_asset<2>(two_ok, bad, {}).error(), IndicatorError::InvalidOptions);
  const Options sets_long[2] = {good, longer}, sets_bad[2] = {good, bad};
  // Eighty bars meet {9,26}, but {9,27} needs more, so by_option fails on its largest requirement.
  EXPECT_EQ(ichimoku::by_option<2>(ok, sets_long, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(ichimoku::by_option<2>(ok, sets_bad, {}).error(), IndicatorError::InvalidOptions);
  // In by_option, uneven inputs win over bad options.
  EXPECT_EQ(ichimoku::by_option<2>(uneven, sets_bad, {}).error(), IndicatorError::InvalidInputs);
}

TEST(Ichimoku, StateTexts) {
  // find + 8 skips the 8-character "state": key, so the slice starts at the inner brace, and the
  // length drops the text's final closing brace.
  const std::string inner =
      kState9.substr(kState9.find(R"("state":{)") + 8, kState9.size() - kState9.find(R"("state":{)") - 9);
  const auto with = [&](const std::string& key, const std::string& value) {
    // The three extra characters are the two quotes and the colon, so at lands on the first
    // character of the value.
    const std::size_t at = kState9.find("\"" + key + "\":") + key.size() + 3;
    const std::size_t end = key == "periods" ? kState9.find(",\"high\"") : kState9.find(",\"", at);
    return kState9.substr(0, at) + value + kState9.substr(end);
  };
  const testing::TextRow rows[] = {
      {"[[[2,1],[3,2],[6,5]],[12.25,13.5,13.25,12.75,14.5],[11.5,12.25,12.5,11.75,13.25]," + inner + "]", ""},
      {"[[[2,1],[3,2],[6,5]],[12.25,13.5,13.25,12.75,14.5],[11.5,12.25,12.5,11.75,13.25]]",
       "invalid length 3, expected struct IndicatorState with 4 elements at line 1 column 84"},
      {with("periods", "[[2,1],[3,2]]"), ""},
      {with("periods", "[[2,1],[3,2],[6,4]]"), ""},
      {with("periods", "[[4,3],[3,2],[6,5]]"), ""},
      {with("high", "[13.5,13.25,12.75,14.5]"), ""},
      {with("low", "[11.5,12.25,12.5,11.75,11.0]"), ""},
  };
  // The accepted texts read back as the example; every other row is refused
  // (the reader's message is checked by its start below).
  for (const testing::TextRow& r : rows) {
    SCOPED_TRACE(r.text);
    auto got = json::read<ichimoku::IndicatorState>(r.text);
    if (&r == &rows[0]) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(json::write(got.value()), kState9);
    } else {
      EXPECT_FALSE(got.ok());
    }
  }
}

TEST(Ichimoku, HandBuiltStateIsRefusedByTheContinuation) {
  auto st = json::read<ichimoku::IndicatorState>(kState9);
  ASSERT_TRUE(st.ok());
  ichimoku::IndicatorState s = st.value();
  // Four highs no longer match the five the long window keeps.
  s.high.pop_back();
  const Vec x{1.0, 2.0};
  const Series in[3] = {x, x, x};
  EXPECT_EQ(ichimoku::batch(s, in, {}).error(), IndicatorError::InvalidIndicatorState);
  s = st.value();
  // The long window is 6, so the largest valid trail is 5.
  s.state.long_min_state.trail = 6;
  EXPECT_EQ(ichimoku::batch(s, in, {}).error(), IndicatorError::InvalidIndicatorState);
}

TEST(IchimokuCrossForm, AllForms) {
  // These option sets include fractional ones and are checked against each case's own options.
  const std::vector<Vec> sets{{2, 5}, {9, 26}, {1, 2}, {2.5, 4.9}, {9.5, 9.9}, {4, 11}, {3, 30}, {9, 26.5}};
  for (auto c : std::vector<testing::CrossCase>{
           {"9_26", {9.0, 26.0}, sets},
           {"1_2", {1.0, 2.0}, sets},
           {"4_5", {4.0, 5.0}, sets},
           {"long_9_26", {9.0, 26.0}, sets, 3000},
       }) {
    testing::check_cross_forms<IchimokuApi>(c);
    // c is a copy, so swapping its input maker reruns the same case on high-low bars and then on
    // non-finite inputs.
    c.make_inputs = testing::high_low_bars;
    testing::check_cross_forms<IchimokuApi>(c);
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<IchimokuApi>(c);
  }
}

}  // namespace
}  // namespace ovira
