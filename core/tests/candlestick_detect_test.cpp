// Detection over whole inputs: one hand-made series per pattern, the filter,
// the matcher's window and candidate sources, the option and length checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "candle_indicators/candidate_index.hpp"
#include "candle_indicators/candlestick.hpp"
#include "candle_indicators/matcher.hpp"
#include "candlestick_test_util.hpp"

namespace {

using namespace ovira;
using namespace ovira::candle;
using cdl_test::Bars;
using ids = std::vector<std::uint8_t>;

// The patterns of `all` whose signal is `s`, in the same order.
ids of_signal(const ids& all, std::size_t s) {
  // Appending in the order of `all` keeps the reporting order, so the result can be compared
  // directly with a filtered run's list.
  ids out;
  for (std::uint8_t id : all)
    if (static_cast<std::size_t>(kPatterns[id].signal) == s) out.push_back(id);
  return out;
}

// Runs detection over the whole series with the shared test options and the given filter, and
// returns the ids reported on the newest bar. Reports start at index 14, so a series of n bars
// must give n - 14 lists; 22 bars give 8.
ids last_entry(const Bars& b, std::uint8_t filter) {
  const auto in = b.all();
  auto r = candlestick::detect_patterns(in[0], in[1], in[2], in[3], cdl_test::kOpts, filter);
  EXPECT_TRUE(r.ok());
  // On failure an empty list is returned, so the caller's comparison fails instead of reading an
  // error result.
  if (!r.ok()) return {};
  EXPECT_EQ(r->patterns.size(), b.size() - 14);
  // The last list belongs to the newest bar, the one each case's pattern is built to end on.
  const auto last = r->patterns[r->patterns.size() - 1];
  return ids(last.begin(), last.end());
}

// One hand-built series: a rising or falling prelude plus one pattern's bars, with the full list
// expected on the final bar.
struct Case {
  int id;         // the pattern the series is built to show
  bool up;        // trend of the twenty bars before it
  std::vector<std::array<double, 4>> bars;  // open, high, low, close after the last close
  ids expected;   // everything ending on the last bar, in reporting order
  // Label shown by SCOPED_TRACE when the case fails.
  const char* what;
};

// Each series is the rising or falling prelude followed by the pattern's
// bars. Other patterns that legitimately end on the same bar are listed too,
// so that the order of the report is checked as well.
const Case kCases[] = {
    {0, true, {{2, 2, 0.2, 0.5}}, {0}, "black, no upper shadow, short lower shadow, after a rise"},
    {1, true, {{3.5, 3.5, 0, 0}}, {1, 16}, "black marubozu of 3.5 bodies"},
    {2, false, {{-2, -0.3, -2, -0.5}}, {2, 28}, "white, no lower shadow, short upper shadow, after a fall"},
    {3, false, {{0, 3.5, 0, 3.5}}, {3, 20, 25, 74}, "white marubozu of 3.5 bodies"},
    {4, false, {{-1, -0.5, -1.5, -1}}, {10, 4, 19, 28}, "long-legged doji below the previous low, after a fall"},
    {5, true, {{1, 1.5, 0.5, 1}}, {8, 5, 12, 38}, "long-legged doji above the previous high, after a rise"},
    {6, false, {{-0.5, -0.5, -2.2, -1}}, {6, 28}, "small black body, lower shadow 2.4x, after a fall"},
    {7, true, {{0.5, 0.5, -0.8, 0.3}}, {7}, "small black body, no upper shadow, long lower shadow, above the trend average"},
    {8, true, {{0.5, 1.0, 0.0, 0.5}}, {8, 12}, "doji above the previous body, low above the trend average"},
    {9, true, {{0.5, 1.5, 0.5, 0.7}}, {9, 45, 38}, "small white body over a gap, long upper shadow, after a rise"},
    {10, false, {{-0.5, 0, -1, -0.5}}, {10, 19}, "doji below the previous body, high under the trend average"},
    {11, false, {{-0.2, -0.2, -1.4, -0.4}}, {11}, "small black body, lower shadow 5x, under the trend average"},
    {12, true, {{0, 2.2, -0.2, 2}, {3, 3.5, 2.5, 3}}, {8, 5, 12, 38}, "long white, then a doji above its body"},
    {16, true, {{0, 2.2, -0.2, 2}, {4, 4.2, 1.8, 2}}, {16}, "long white, then a long black closing at the same close"},
    {17, false, {{-1, 1.2, -1.2, 1}, {-1, -0.8, -3.2, -3}}, {17}, "long white, then a long black from the same open, after a fall"},
    {21, false, {{0.5, 0.7, -2.2, -2}, {-1.5, -0.3, -1.7, -0.5}}, {21}, "long black, then a white inside its body (different lows)"},
    {23, false, {{0, 0.2, -2.2, -2}, {-4, -1.8, -4.2, -2}}, {23, 30, 39}, "long black, then a long white closing at the same close"},
    {24, true, {{1, 1.2, -1.2, -1}, {1, 3.2, 0.8, 3}}, {24}, "long black, then a long white from the same open, after a rise"},
    {28, false, {{0, 0.2, -1.2, -1}, {-2, -1.8, -3.2, -3}}, {28}, "a bar, then a black gapping below its low"},
    {30, false, {{0, 0.2, -2.2, -2}, {-3, -1.8, -3.2, -1.9}}, {30, 39}, "long black, then a white closing just inside its body"},
    {31, false, {{0, 0.2, -2.2, -2}, {-2.5, -1.5, -2.5, -2.3}}, {31}, "long black, then a small white with a long upper shadow opening below"},
    {34, true, {{0, 2, 0, 2}, {1, 2, 1, 2}}, {34}, "two white marubozus with the same close"},
    {35, false, {{0, 0, -2, -2}, {-1, -1, -2, -2}}, {29, 35, 42}, "two black marubozus with the same close"},
    {36, false, {{0, 0.2, -2.2, -2}, {-3, -2.1, -3.2, -2.2}}, {36}, "long black, then a white closing at its low"},
    {38, true, {{0, 1.2, -0.2, 1}, {2, 3.2, 1.8, 3}}, {38}, "a bar, then a white gapping above its high"},
    {40, true, {{0, 1.2, -1.5, 1}, {-0.8, -0.7, -1.3, -1.2}}, {40}, "white, then a black below its body, the trend average between"},
    {41, false, {{0, 1.5, -1.2, -1}, {0.8, 1.3, 0.7, 1.2}}, {41}, "black, then a white above its body, the trend average between"},
    {42, false, {{0, 0.2, -1.2, -1}, {-1, 0.1, -1.2, 0}}, {42}, "black then white, same low, high within range"},
    {43, true, {{0, 1.2, -0.2, 1}, {1, 1.2, -0.1, 0}}, {14, 43}, "white then black, same high"},
    {45, true, {{0, 2.2, -0.2, 2}, {2.5, 3.5, 2.5, 2.7}}, {9, 45, 38}, "long white, then a small body over a gap with a long upper shadow"},
    {46, true, {{0, 2.1, -0.1, 2}, {1.5, 3.5, 1.3, 3}, {2.5, 4.2, 2.3, 3.6}}, {46}, "three whites, shrinking bodies, growing shadows"},
    {49, false, {{0, 0.2, -2.2, -2}, {-4, -2.9, -4.1, -3}, {-4, -2.9, -4.1, -3}}, {42, 49}, "long black, then two equal whites gapping below"},
    {52, true, {{0, 2.2, -0.2, 2}, {3, 4.1, 2.9, 4}, {3, 4.1, 2.9, 4}}, {43, 52}, "long white, then two equal whites gapping above"},
    {54, true, {{0, 2.2, -0.2, 2}, {1.5, 3.7, 1.3, 3.5}, {3.6, 4.0, 3.5, 3.9}}, {54}, "two long whites, then a short white from the top"},
    {55, false, {{0, 0.2, -2.2, -2}, {-3, -2.8, -5.2, -5}, {-4, -0.9, -4.1, -1}}, {55}, "two gapping long blacks, then a white closing into the first body"},
    {56, false, {{0, 0.2, -2.2, -2}, {-3, -2.8, -4.2, -4}, {-3.5, -2.4, -3.6, -2.5}}, {56}, "long black, gapping black, then a white into the gap"},
    {57, true, {{0, 2.2, -0.2, 2}, {3, 3.5, 2.5, 3}, {2.8, 2.9, 0.3, 0.5}}, {57}, "long white, doji above, long black closing low into the first body"},
    {58, true, {{0, 2.2, -0.2, 2}, {3, 3.5, 2.8, 3.3}, {2.8, 2.9, 0.3, 0.5}}, {58}, "long white, small body above, long black closing low into the first body"},
    {59, true, {{0, 0.1, -2.1, -2}, {-2, -1.9, -4.1, -4}, {-4, -3.9, -6.1, -6}}, {59, 62}, "three long blacks, each opening at the previous close"},
    {60, false, {{0, 0.2, -2.2, -2}, {-3, -2.5, -3.5, -3}, {-2.8, -0.3, -2.9, -0.5}}, {60}, "long black, doji below, long white closing high into the first body"},
    {61, false, {{0, 0.2, -2.2, -2}, {-3, -2.8, -3.5, -3.3}, {-2.8, -0.3, -2.9, -0.5}}, {61}, "long black, small body below, long white closing high into the first body"},
    {69, true, {{0, 2.2, -0.2, 2}, {3.5, 3.6, 2.9, 3}, {3.2, 3.3, 0.9, 1}}, {69}, "long white, black above, long black closing into the first body"},
    {71, true, {{0, 2.2, -0.2, 2}, {3, 5.2, 2.8, 5}, {4, 4.1, 0.9, 1}}, {71}, "two gapping long whites, then a black closing into the first body"},
    {72, true, {{0, 2.2, -0.2, 2}, {3.5, 3.6, 2.9, 3}, {3.8, 3.9, 2.4, 2.5}}, {72}, "long white, black above, black engulfing it above the first close"},
    {73, true, {{0, 2.2, -0.2, 2}, {3, 4.1, 2.9, 4}, {3.5, 3.6, 2.4, 2.5}}, {73}, "long white, gapping white, then a black into the gap above the first close"},
    {74, false, {{0, 0.1, -1.1, -1}, {-0.5, -0.4, -1.6, -1.5}, {-1, -0.9, -2.1, -2}, {-2.2, 0.6, -2.3, 0.5}}, {20, 74}, "three falling blacks, then a long white over the first open"},
    {75, true, {{0, 1.1, -0.1, 1}, {0.5, 1.6, 0.4, 1.5}, {1, 2.1, 0.9, 2}, {2.2, 2.3, -0.6, -0.5}}, {13, 75}, "three rising whites, then a long black under the first open"},
    {76, false, {{0, 0, -2, -2}, {-1.5, -1.5, -3.5, -3.5}, {-3.8, -2.6, -4, -4}, {-2.4, -2.3, -4.6, -4.5}}, {76}, "two black marubozus, a small black with a long upper shadow, an engulfing black"},
};

// For each case the full report on the newest bar must equal the expected list and include the
// case's own id. Split by signal, it must equal each filtered run's list exactly.
TEST(CandlestickDetect, OneSeriesPerPattern) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(testing::Message() << "pattern " << k.id << ": " << k.what);
    // The prelude sets the trend the patterns test. add_relative then appends the case's bars,
    // given relative to the prelude's last close.
    Bars b = cdl_test::prelude(k.up);
    cdl_test::add_relative(b, k.bars);
    // Appending exactly as many bars as the pattern spans makes it end on the newest bar, the only
    // one last_entry inspects.
    ASSERT_EQ(kPatterns[k.id].bars, k.bars.size());
    const ids all = last_entry(b, kAllPatterns);
    EXPECT_EQ(all, k.expected);
    // Checked apart from the list comparison, so a case whose expected list leaves out its own id
    // still fails.
    EXPECT_NE(std::find(all.begin(), all.end(), k.id), all.end());
    // A filter keeps exactly the patterns of its signal, in the same order.
    for (std::size_t s = 0; s < kSignalCount; ++s)
      EXPECT_EQ(last_entry(b, static_cast<std::uint8_t>(s)), of_signal(k.expected, s)) << "signal " << s;
  }
}

// Guards the table itself: a pattern with predicate logic of its own, a length or a signal that no
// case shows would go untested by OneSeriesPerPattern.
TEST(CandlestickDetect, CoverageOfTheCaseTable) {
  // Every pattern whose final predicate has logic of its own, every length
  // and every signal is shown by a case.
  const int own_logic[] = {0,  1,  2,  3,  7,  8,  10, 11, 16, 17, 21, 23, 24, 28, 30, 31, 34, 35, 36, 38, 40, 41,
                           42, 43, 45, 46, 49, 52, 54, 55, 56, 57, 58, 59, 60, 61, 69, 71, 72, 73, 74, 75, 76};
  std::set<int> shown;
  std::set<std::size_t> lengths, signals;
  for (const Case& k : kCases) {
    shown.insert(k.id);
    lengths.insert(k.bars.size());
    signals.insert(static_cast<std::size_t>(kPatterns[k.id].signal));
  }
  // Each listed id needs at least one case. Ids left out, such as 5, have no predicate logic of
  // their own (see the final predicate test).
  for (int id : own_logic) EXPECT_TRUE(shown.count(id)) << id;
  // Four distinct lengths: the table has cases of one, two, three and four bars.
  EXPECT_EQ(lengths.size(), 4u);
  // Every signal from 0 to kSignalCount - 1 must be the signal of some case.
  EXPECT_EQ(signals.size(), kSignalCount);
}

// When a one-bar and a two-bar pattern end on the same bar, the one-bar id is reported first.
TEST(CandlestickDetect, OneBarPatternsComeFirst) {
  // A long white, then a small black with a long lower shadow inside its body:
  // a hanging man (one bar) and a bearish harami (two bars).
  Bars b = cdl_test::prelude(true);
  cdl_test::add_relative(b, {{0, 2.2, -0.2, 2}, {1.5, 1.5, 0.3, 1.3}});
  // Both ids survive filter 0, so both patterns carry signal 0. The order, 7 then 14, is the same
  // filtered or not.
  EXPECT_EQ(last_entry(b, 0), (ids{7, 14}));
  EXPECT_EQ(last_entry(b, kAllPatterns), (ids{7, 14}));
  // Filter 1 drops both, leaving the newest bar's list empty.
  EXPECT_EQ(last_entry(b, 1), ids{});
}

TEST(CandlestickDetect, UnclassifiedNewestBarEndsNothing) {
  Bars b = cdl_test::prelude(true);
  cdl_test::add_relative(b, {{0, 1, -3, 1}});  // lower shadow 3x a large body
  const auto in = b.all();
  auto r = candlestick::detect_patterns(in[0], in[1], in[2], in[3], cdl_test::kOpts, kAllPatterns);
  ASSERT_TRUE(r.ok());
  // view[4] is the newest bar of the five-bar window. A lower shadow three times a large body fits
  // none of the classes, so its mandatory bits hold the Unclassified class.
  EXPECT_EQ(class_of(r->state.state.pattern_test.bars.view[4].mandatory),
            static_cast<unsigned>(CandleClass::Unclassified));
  // With an unclassified newest bar no pattern can end there, so the last report is empty.
  EXPECT_TRUE(r->patterns.none(r->patterns.size() - 1));
}

TEST(CandlestickDetect, ShortWindowsTryShorterPatterns) {
  // The two-candle shooting star case: its last bar also ends a one-bar
  // shooting star and a rising window.
  Bars b = cdl_test::prelude(true);
  cdl_test::add_relative(b, {{0, 2.2, -0.2, 2}, {2.5, 3.5, 2.5, 2.7}});
  const auto in = b.all();
  auto r = candlestick::detect_patterns(in[0], in[1], in[2], in[3], cdl_test::kOpts, kAllPatterns);
  ASSERT_TRUE(r.ok());
  const Ohlc prices{in[0], in[1], in[2], in[3]};
  const std::size_t newest = b.size() - 1;
  struct Want {
    std::size_t count;
    ids found;
  };
  // Windows of the 1, 2, 3 and 5 newest bars. A pattern of n bars needs n + 1 window bars, because
  // it also reads the bar before it. So one bar finds nothing, two find the one-bar 9, three add
  // the two-bar 45 and 38, and five add nothing more.
  for (const Want& w : {Want{1, {}}, Want{2, {9}}, Want{3, {9, 45, 38}}, Want{5, {9, 45, 38}}}) {
    // Each window starts from a fresh copy of the detected state, so caches filled for one length
    // do not affect the next.
    State s = r->state.state;
    // subspan(5 - count, count) keeps the newest count bars; for count 2 that is window[3] and
    // window[4].
    const std::span<CandleBits> window = s.window().subspan(5 - w.count, w.count);
    const MatchList m = match_patterns(window, prices, newest, s.ema_state, kAllPatterns);
    EXPECT_EQ(ids(m.view().begin(), m.view().end()), w.found) << w.count;
  }
  // Running the same window twice finds the same and computes nothing new.
  State s = r->state.state;
  const MatchList first = match_patterns(s.window(), prices, newest, s.ema_state, kAllPatterns);
  // Snapshot taken after the first run has filled the feature caches; the second run must leave
  // the state equal to it.
  const State cached = s;
  const MatchList again = match_patterns(s.window(), prices, newest, s.ema_state, kAllPatterns);
  EXPECT_EQ(ids(first.view().begin(), first.view().end()), ids(again.view().begin(), again.view().end()));
  // Equality of the whole state shows the repeated match used only features already cached.
  EXPECT_EQ(s, cached);
}

// One bar at a time with the index and with every pattern of each length in
// candidate order: the same ids and the same feature caches.
TEST(CandlestickDetect, IndexAgreesWithFullScan) {
  const Bars b = cdl_test::random_bars(7, 3000);
  const auto in = b.all();
  const Ohlc prices{in[0], in[1], in[2], in[3]};
  std::size_t matched = 0;
  std::set<int> seen;
  // Each filter value from 0 to 5, and 255, runs from its own freshly warmed-up pair of states.
  for (std::uint8_t filter : {std::uint8_t{255}, std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3},
                              std::uint8_t{4}, std::uint8_t{5}}) {
    State a = State::warm_up(in[0], in[1], in[2], in[3], 10, 3, 2, 9);
    // f starts as an exact copy of a, so any later difference in ids or caches comes from the
    // candidate source alone.
    State f = a;
    for (std::size_t i = 14; i < b.size(); ++i) {
      // Both states get the same bar, with the previous close as the last argument, which keeps
      // their windows and averages in step.
      a.push_bar(b.o[i], b.h[i], b.l[i], b.c[i], b.c[i - 1]);
      f.push_bar(b.o[i], b.h[i], b.l[i], b.c[i], b.c[i - 1]);
      // Index narrows the candidates and AllPatterns tries every pattern; the two lists must match
      // bar for bar.
      const MatchList x = match_patterns(a.window(), prices, i, a.ema_state, filter, Candidates::Index);
      const MatchList y = match_patterns(f.window(), prices, i, f.ema_state, filter, Candidates::AllPatterns);
      ASSERT_EQ(ids(x.view().begin(), x.view().end()), ids(y.view().begin(), y.view().end())) << "bar " << i;
      // Equal states mean the index path computed and cached the same lazy features as the full
      // scan, not merely the same ids.
      ASSERT_EQ(a, f) << "bar " << i;
      matched += x.count;
      for (std::uint8_t id : x.view()) seen.insert(id);
    }
  }
  // These thresholds stop the comparison from passing on data that matches almost nothing.
  EXPECT_GT(matched, 1000u);
  EXPECT_GT(seen.size(), 40u);
}

// The tri-stars do not run their w0 test: the index selects their trend. A
// scan over every pattern must still apply it.
TEST(CandlestickDetect, TriStarsNeedTheirTrend) {
  struct Star {
    int id;
    bool up;
    std::vector<std::array<double, 4>> dojis;
  };
  // Pattern 48 follows a rise and 51 a fall. Each is three dojis, the middle one set away from the
  // other two (1.5 against 0.5 and 0.8).
  const Star stars[] = {
      {48, true, {{0.5, 1, 0, 0.5}, {1.5, 2, 1, 1.5}, {0.8, 1.3, 0.3, 0.8}}},
      {51, false, {{-0.5, 0, -1, -0.5}, {-1.5, -1, -2, -1.5}, {-0.8, -0.3, -1.3, -0.8}}},
  };
  for (const Star& k : stars) {
    Bars b = cdl_test::prelude(k.up);
    cdl_test::add_relative(b, k.dojis);
    // On the prepared series the tri-star is the only pattern ending on the newest bar.
    EXPECT_EQ(last_entry(b, kAllPatterns), ids{static_cast<std::uint8_t>(k.id)});
    const auto in = b.all();
    auto r = candlestick::detect_patterns(in[0], in[1], in[2], in[3], cdl_test::kOpts, kAllPatterns);
    ASSERT_TRUE(r.ok());
    const Ohlc prices{in[0], in[1], in[2], in[3]};
    // The same two checks run with the index and with the full scan.
    for (Candidates from : {Candidates::Index, Candidates::AllPatterns}) {
      State s = r->state.state;
      // Unchanged, the window matches exactly one pattern.
      EXPECT_EQ(match_patterns(s.window(), prices, b.size() - 1, s.ema_state, kAllPatterns, from).view().size(), 1u);
      s = r->state.state;
      // Flipping TrendUp on window[1], the bar before the three dojis, reverses the trend the
      // pattern needs. With either candidate source the pattern is then not reported, so both
      // lists come back empty.
      s.window()[1].mandatory ^= flag::TrendUp;  // w0 of the three-bar window
      EXPECT_TRUE(match_patterns(s.window(), prices, b.size() - 1, s.ema_state, kAllPatterns, from).empty())
          << k.id;
    }
  }
}

// Runs the whole random series once unfiltered and once per signal. Each filtered run must report,
// bar by bar, exactly the unfiltered ids of that signal.
TEST(CandlestickDetect, FilterKeepsTheSignalsPatterns) {
  const Bars b = cdl_test::random_bars(11, 4000);
  const auto in = b.all();
  // Uses kDefaultOptions here, unlike kOpts in the other tests.
  auto all = candlestick::detect_patterns(in[0], in[1], in[2], in[3], candlestick::kDefaultOptions, kAllPatterns);
  ASSERT_TRUE(all.ok());
  const auto every = cdl_test::lists(all->patterns);
  std::set<std::size_t> signals;
  for (std::size_t s = 0; s < kSignalCount; ++s) {
    auto one = candlestick::detect_patterns(in[0], in[1], in[2], in[3], candlestick::kDefaultOptions,
                                            static_cast<std::uint8_t>(s));
    ASSERT_TRUE(one.ok());
    const auto got = cdl_test::lists(one->patterns);
    // A filter changes the contents of the lists, never how many there are.
    ASSERT_EQ(got.size(), every.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], of_signal(every[i], s)) << "bar " << i << " signal " << s;
      // Records each signal that matched on at least one bar; the set is checked after the loop.
      if (!got[i].empty()) signals.insert(s);
    }
    // The averages and the bits do not depend on the filter.
    EXPECT_EQ(one->state.state.ema_state, all->state.state.ema_state);
    for (std::size_t k = 0; k < 5; ++k)
      EXPECT_EQ(one->state.state.pattern_test.bars.view[k].mandatory,
                all->state.state.pattern_test.bars.view[k].mandatory);
  }
  // Every signal must match somewhere in the data, so no filter's comparison passed only because
  // it was empty.
  EXPECT_EQ(signals.size(), kSignalCount);
  // A pattern is reported at most once per bar; a list is never empty.
  for (std::size_t i = 0; i < all->patterns.size(); ++i) {
    const auto e = all->patterns[i];
    // Converting to a set drops duplicates, so equal sizes mean no id appears twice on a bar.
    EXPECT_EQ(std::set<std::uint8_t>(e.begin(), e.end()).size(), e.size());
  }
}

// Checks min_data, first_output, the number of reports, and which error is chosen for short
// inputs, bad options and mismatched lengths.
TEST(CandlestickDetect, OptionsLengthsAndErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Bars b = cdl_test::random_bars(3, 60);
  // run takes the first n bars. A non-zero high_len swaps in the first high_len highs instead, so
  // high's length differs from the others.
  auto run = [&](std::vector<double> opts, std::size_t n, std::size_t high_len = 0, std::uint8_t filter = 255) {
    const auto in = b.part(0, n);
    const Series high = high_len ? Series(b.h).first(high_len) : in[1];
    return candlestick::detect_patterns(in[0], high, in[2], in[3], opts, filter);
  };
  struct LenCase {
    std::vector<double> opts;
    std::uint64_t min_data;
  };
  // In these rows min_data equals the larger of a + 5 and b + c + 6 over the truncated options a,
  // b, c. For example, {30, 10, 5} gives max(35, 21) = 35 and {15, 10, 5} gives max(20, 21) = 21,
  // while {14.9, 20.5, 9.7} acts as {14, 20, 9}.
  for (const LenCase& k : {LenCase{{14, 20, 9}, 35}, LenCase{{30, 10, 5}, 35}, LenCase{{15, 10, 5}, 21},
                           LenCase{{14.9, 20.5, 9.7}, 35}, LenCase{{20, 5, 3}, 25}, LenCase{{8, 5, 3}, 14}}) {
    SCOPED_TRACE(testing::Message() << k.opts[0] << " " << k.opts[1] << " " << k.opts[2]);
    EXPECT_EQ(candlestick::min_data(k.opts), k.min_data);
    // The first report is at index min_data - 1, so exactly min_data bars give one report.
    EXPECT_EQ(candlestick::first_output(k.opts), k.min_data - 1);
    auto ok = run(k.opts, k.min_data);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->patterns.size(), 1u);
    // The state keeps the opens of the last five bars, indices min_data - 5 to min_data - 1.
    EXPECT_EQ(ok->state.open, std::vector<double>(b.o.begin() + (k.min_data - 5), b.o.begin() + k.min_data));
    // With 50 bars and min_data 35 there are 50 - 34 = 16 reports.
    EXPECT_EQ(run(k.opts, 50)->patterns.size(), 50 - (k.min_data - 1));
    // One bar short of min_data fails with NotEnoughData rather than giving an empty result.
    auto short_by_one = run(k.opts, k.min_data - 1);
    ASSERT_FALSE(short_by_one.ok());
    EXPECT_EQ(short_by_one.error(), IndicatorError::NotEnoughData);
  }
  // min_data validates nothing and never wraps.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // min_data does not reject zero options: {0, 0, 0} still yields 6.
  EXPECT_EQ(candlestick::min_data(std::vector<double>{0, 0, 0}), 6u);
  // A huge option saturates at the largest uint64 instead of wrapping to a small length.
  EXPECT_EQ(candlestick::min_data(std::vector<double>{1e300, 1, 1}), max);
  EXPECT_EQ(candlestick::min_data(std::vector<double>{1, 1e19, 1e19}), max);
  // A NaN first option gives the same 35 as {14, 20, 9}; detect_patterns rejects it below.
  EXPECT_EQ(candlestick::min_data(std::vector<double>{nan, 20, 9}), 35u);

  // Options below one, zero, negative or NaN, and a list of only two values, each fail with
  // InvalidOptions.
  for (std::vector<double> bad : {std::vector<double>{0.5, 20, 9}, {14, 0, 9}, {14, 20, -1}, {nan, 20, 9},
                                  {14, nan, 9}, {14, 20}}) {
    auto r = run(bad, 50);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), IndicatorError::InvalidOptions);
  }
  EXPECT_EQ(run({14, 20, 9}, 50, 0, 6).error(), IndicatorError::InvalidOptions);  // no such signal
  EXPECT_EQ(run({1e300, 20, 9}, 50).error(), IndicatorError::NotEnoughData);      // saturated requirement
  // The length of open is checked before the other lengths.
  EXPECT_EQ(run({14, 20, 9}, 34, 50).error(), IndicatorError::NotEnoughData);
  // Open has 50 bars and high only 49. With enough data, the mismatch is reported as
  // InvalidInputs.
  EXPECT_EQ(run({14, 20, 9}, 50, 49).error(), IndicatorError::InvalidInputs);
}

}  // namespace
