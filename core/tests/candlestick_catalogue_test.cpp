// The pattern catalogue, the candidate order and the candidate index.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "candle_indicators/candidate_index.hpp"
#include "candle_indicators/catalogue.hpp"

namespace {

using namespace ovira::candle;

// The per-length array is indexed by the bar count itself, so slot 0 stays empty and a bar count
// above 4 would index past it. Both tallies sum to 77. The ids come grouped by length: 0–11 have
// one bar, 12–45 two, 46–73 three and 74–76 four. So, for example, id 45 must give 2 and id 46
// must give 3.
TEST(CandlestickCatalogue, CountsPerSignalAndLength) {
  std::array<int, kSignalCount> per_signal{};
  std::array<int, 5> per_length{};
  for (const PatternDef& d : kPatterns) {
    ++per_signal[static_cast<std::size_t>(d.signal)];
    ++per_length[d.bars];
  }
  // Comparing with a six-element array only compiles if kSignalCount is 6, so this also pins the
  // number of signals.
  EXPECT_EQ(per_signal, (std::array<int, 6>{29, 26, 11, 7, 2, 2}));
  EXPECT_EQ(per_length, (std::array<int, 5>{0, 12, 34, 28, 3}));
  for (std::size_t id = 0; id < kPatternCount; ++id) {
    const unsigned want = id <= 11 ? 1 : id <= 45 ? 2 : id <= 73 ? 3 : 4;
    EXPECT_EQ(pattern_info(static_cast<CandlePattern>(id)).bars, want) << id;
  }
}

// Spelling and capitalisation of each name are compared character for character, irregular ones
// included. Each catalogue entry must keep its text exactly as listed here.
TEST(CandlestickCatalogue, TextsAsPublished) {
  struct Row {
    CandlePattern p;
    const char* name;
    const char* display;
    const char* japanese;
    PatternSignal signal;
  };
  const Row rows[] = {
      {CandlePattern::BearishBelthold, "BearishBelthold", "Bearish Belt Hold", "Yorikiri", PatternSignal::BearishReversal},
      {CandlePattern::BullishBeltHold, "BullishBeltHold", "Bullish Belt Hold", "Yorikiri", PatternSignal::BullishReversal},
      {CandlePattern::SouthernDoji, "SouthernDoji", "Southern Doji", "Minami no Doji", PatternSignal::BullishReversal},
      {CandlePattern::TurnUp, "TurnUp", "Turn UP", "Arawareru", PatternSignal::BullishReversal},
      {CandlePattern::TwoBlackGappingCandles, "TwoBlackGappingCandles", "Two Black Gapping Candles",
       "Nihon no kuroi madoake r\xC5\x8D" "soku ashi", PatternSignal::BearishContinuation},
      {CandlePattern::BearSideBySideWhiteLines, "BearSideBySideWhiteLines", "Bearish Side by Side White Lines",
       "Narabi aka", PatternSignal::BearishContinuation},
      {CandlePattern::BullSidebySideWhiteLines, "BullSidebySideWhiteLines", "Bullish Side by Side White Lines",
       "Uwappanare narabi aka", PatternSignal::BullishContinuation},
      {CandlePattern::Collapsingdojistar, "Collapsingdojistar", "Collapsing Doji Star",
       "H\xC5\x8Dkai suru D\xC5\x8Dj\xC4\xAB Sut\xC4\x81", PatternSignal::BearishReversal},
      {CandlePattern::DownsideGapThreemethods, "DownsideGapThreemethods", "Downside Gap Three Methods",
       "Kyoku no santen boshi", PatternSignal::BearishContinuation},
      {CandlePattern::UniqueThreeRiverBottom, "UniqueThreeRiverBottom", "Unique Three River Bottom",
       " sankawa soko zuka", PatternSignal::BullishReversal},
      {CandlePattern::BearishStrongLine, "BearishStrongLine", "Bearish Strong Line", "Yorikiri Sen",
       PatternSignal::BearishReversalOrContinuation},
      {CandlePattern::KickingUp, "KickingUp", "Kicking Up", "Keri Ashi", PatternSignal::BullishReversalOrContinuation},
      {CandlePattern::ConcealingBabySwallow, "ConcealingBabySwallow", "Concealing Baby Swallow", "kotsubame tsutsumi",
       PatternSignal::BullishReversal},
  };
  for (const Row& r : rows) {
    const PatternInfo info = pattern_info(r.p);
    EXPECT_EQ(info.name, r.name);
    // pattern_name must return the same text as the name field of pattern_info.
    EXPECT_EQ(pattern_name(r.p), r.name);
    EXPECT_EQ(info.display_name, r.display) << r.name;
    EXPECT_EQ(info.japanese_name, r.japanese) << r.name;
    EXPECT_EQ(info.signal, r.signal) << r.name;
  }
  // Keys are compared verbatim and need not equal the lowercased name.
  EXPECT_EQ(pattern_info(CandlePattern::SouthernDoji).key, "sourtherndoji");
  EXPECT_EQ(pattern_info(CandlePattern::BearSideBySideWhiteLines).key, "bearsidebysidewhitelines");
  // The key of 15 keeps the ids in the order of the keys, and is its own.
  const std::string_view k15 = pattern_info(CandlePattern::BearishHaramiCross).key;
  // The key of id 15 must sort strictly between its neighbours' keys and match no other pattern's
  // key.
  EXPECT_LT(pattern_info(CandlePattern::BearishHarami).key, k15);
  EXPECT_LT(k15, pattern_info(CandlePattern::BearishMeetingLines).key);
  for (const PatternDef& d : kPatterns) {
    if (d.id != 15) {
      EXPECT_NE(d.key, k15);
    }
  }
}

TEST(CandlestickCatalogue, RelatedPatterns) {
  for (const PatternDef& d : kPatterns) {
    // Only ids 9, 13, 14, 20 and 21 point to a related pattern; every other id must report 255,
    // meaning none.
    const int want = d.id == 9 ? 45 : d.id == 13 ? 65 : d.id == 14 ? 63 : d.id == 20 ? 66 : d.id == 21 ? 64 : 255;
    EXPECT_EQ(pattern_info(static_cast<CandlePattern>(d.id)).related, want) << int(d.id);
  }
}

TEST(CandlestickCatalogue, SignalNamesAndFilters) {
  const char* names[] = {"BearishReversal",     "BullishReversal",
                         "BearishContinuation", "BullishContinuation",
                         "BearishReversalOrContinuation", "BullishReversalOrContinuation"};
  // signal_name is indexed by the enum's numeric order, so reordering PatternSignal would break
  // this table.
  for (std::size_t s = 0; s < kSignalCount; ++s) EXPECT_EQ(signal_name(static_cast<PatternSignal>(s)), names[s]);
  // All 256 byte values are tried: 0–5 select one signal each, 255 is accepted as well, and
  // everything else is rejected.
  for (int f = 0; f < 256; ++f) EXPECT_EQ(valid_filter(static_cast<std::uint8_t>(f)), f < 6 || f == 255) << f;
}

// Filters the global candidate order down to the patterns of n bars and keeps their relative
// order.
std::vector<int> order_of(std::size_t n) {
  std::vector<int> out;
  for (std::uint8_t id : index::kCandidateOrder)
    if (kPatterns[id].bars == n) out.push_back(id);
  return out;
}

// Each expected list has as many entries as the catalogue count for that length (12, 34, 28, 3).
// So every pattern of a length appears in its order exactly once.
TEST(CandlestickCatalogue, CandidateOrder) {
  EXPECT_EQ(order_of(1), (std::vector<int>{8, 9, 0, 7, 10, 2, 6, 11, 4, 5, 1, 3}));
  EXPECT_EQ(order_of(2), (std::vector<int>{13, 14, 15, 27, 34, 43, 12, 40, 45, 16, 18, 26, 20, 21, 22, 29, 35,
                                           42, 19, 41, 23, 25, 31, 37, 28, 36, 44, 17, 30, 39, 38, 24, 32, 33}));
  EXPECT_EQ(order_of(3), (std::vector<int>{63, 65, 72, 48, 47, 53, 57, 58, 69, 46, 54, 59, 62, 70,
                                           64, 66, 51, 50, 60, 61, 67, 68, 49, 55, 56, 52, 71, 73}));
  EXPECT_EQ(order_of(4), (std::vector<int>{76, 74, 75}));
}

TEST(CandlestickCatalogue, CandidateIndex) {
  const auto& x = index::kIndex;
  // kListSize per length is pinned to these exact values.
  EXPECT_EQ(index::kListSize[1], 64u);
  EXPECT_EQ(index::kListSize[2], 119u);
  EXPECT_EQ(index::kListSize[3], 73u);
  EXPECT_EQ(index::kListSize[4], 8u);
  std::size_t pos = 0;
  std::array<bool, kPatternCount> listed{};
  // The all-signal lists are laid out back to back in ids, by length and then by key. pos tracks
  // where the next list must begin.
  for (std::size_t n = 1; n <= kMaxBars; ++n) {
    for (std::size_t key = 0; key < index::kKeys; ++key) {
      const index::Range all = x.ranges[0][n - 1][key];
      // ASSERT rather than EXPECT, since a gap or overlap would make every later slice
      // meaningless.
      ASSERT_EQ(all.begin, pos);
      const std::vector<int> list(x.ids.begin() + all.begin, x.ids.begin() + all.end);
      pos = all.end;
      // A sub-sequence of the candidate order of n, ordered by signal.
      std::vector<int> order = order_of(n), kept;
      for (int id : order)
        if (std::find(list.begin(), list.end(), id) != list.end()) kept.push_back(id);
      // kept holds each id of the candidate order at most once. So a list with a duplicate, or
      // with an id of another length, also fails here.
      EXPECT_EQ(kept, list) << n << " " << key;
      for (int id : list) listed[id] = true;
      // Each signal's run is exactly the list's patterns of that signal.
      for (std::size_t s = 0; s < kSignalCount; ++s) {
        // The per-signal ranges (ranges[1 + s]) may point anywhere in ids. Only their contents are
        // checked, against the list's members of signal s in list order.
        const index::Range r = x.ranges[1 + s][n - 1][key];
        std::vector<int> want;
        for (int id : list)
          if (static_cast<std::size_t>(kPatterns[id].signal) == s) want.push_back(id);
        EXPECT_EQ(std::vector<int>(x.ids.begin() + r.begin, x.ids.begin() + r.end), want);
      }
    }
  }
  // The lists must consume the whole ids array with nothing left over.
  EXPECT_EQ(pos, x.ids.size());
  // Every pattern can end on some bar.
  for (std::size_t id = 0; id < kPatternCount; ++id) EXPECT_TRUE(listed[id]) << id;

  // Spot checks: the trend of w0 selects 48 (up) and 51 (down) although their
  // w0 test is not run; a doji-ending two-bar list with trend down and a
  // black doji (CloseNotLower 0) holds the bullish doji star.
  auto in = [&](int id, std::size_t n, unsigned bucket, bool trend, bool cnl, bool white) {
    // key_of folds the bucket and the three flags into one key used to index the ranges.
    const index::Range r = x.ranges[0][n - 1][index::key_of(bucket, trend, cnl, white)];
    return std::find(x.ids.begin() + r.begin, x.ids.begin() + r.end, id) != x.ids.begin() + r.end;
  };
  // Pattern 48 is listed only under trend up, and 51 only under trend down, with the other inputs
  // held the same.
  EXPECT_TRUE(in(48, 3, 1, true, false, false));
  EXPECT_FALSE(in(48, 3, 1, false, false, false));
  EXPECT_TRUE(in(51, 3, 1, false, true, false));
  EXPECT_FALSE(in(51, 3, 1, true, true, false));
  // Pattern 19 needs bucket 1 with CloseNotLower clear; setting that flag or using bucket 0 drops
  // it.
  EXPECT_TRUE(in(19, 2, 1, false, false, false));
  EXPECT_FALSE(in(19, 2, 1, false, true, false));
  EXPECT_FALSE(in(19, 2, 0, false, false, false));
}

}  // namespace
