#pragma once
// The candidate order and the candidate index of the matcher, both derived at
// compile time from the pattern table.
//
// Within one bar count patterns are tried by signal, then by the strategies
// of bars 2..n, then by the strategy of bar 1 (full before gap before none),
// then by id. The index keys a window by (bucket of the newest bar's class,
// CloseNotLower and White of the newest bar, TrendUp of w0) and lists, in
// candidate order, the patterns whose last bar test can pass on such a bar
// and whose w0 test allows that trend; every other pattern would fail one of
// those two tests before any feature is computed.
#include <array>
#include <cstddef>
#include <cstdint>

#include "candle_indicators/candle_bits.hpp"
#include "candle_indicators/catalogue.hpp"

namespace ovira::candle::index {

inline constexpr std::size_t kBuckets = 4;
inline constexpr std::size_t kKeys = 32;            // bucket * 8 + trend * 4 + bits
inline constexpr std::size_t kTables = 1 + kSignalCount;  // all patterns, then one per signal

constexpr std::size_t key_of(unsigned bucket, bool trend_up, bool close_not_lower, bool white) {
  return bucket * 8u + (trend_up ? 4u : 0u) + (close_not_lower ? 2u : 0u) + (white ? 1u : 0u);
}

// True when a is tried before b (two patterns of the same length).
constexpr bool tried_before(const PatternDef& a, const PatternDef& b) {
  if (a.signal != b.signal) return a.signal < b.signal;
  for (std::size_t k = 1; k < a.bars; ++k)
    if (a.bar[k].strategy != b.bar[k].strategy) return a.bar[k].strategy < b.bar[k].strategy;
  if (a.bar[0].strategy != b.bar[0].strategy) return a.bar[0].strategy < b.bar[0].strategy;
  return a.id < b.id;
}

// Every pattern id, grouped by length (1 to 4) and in candidate order within
// each length.
constexpr std::array<std::uint8_t, kPatternCount> make_candidate_order() {
  std::array<std::uint8_t, kPatternCount> ids{};
  for (std::size_t i = 0; i < kPatternCount; ++i) ids[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 1; i < kPatternCount; ++i) {
    std::size_t j = i;
    while (j > 0) {
      const PatternDef& a = kPatterns[ids[j]];
      const PatternDef& b = kPatterns[ids[j - 1]];
      const bool swap = a.bars < b.bars || (a.bars == b.bars && tried_before(a, b));
      if (!swap) break;
      const std::uint8_t t = ids[j];
      ids[j] = ids[j - 1];
      ids[j - 1] = t;
      --j;
    }
  }
  return ids;
}
inline constexpr std::array<std::uint8_t, kPatternCount> kCandidateOrder = make_candidate_order();

// Classes whose White flag is fixed by the class itself.
constexpr bool white_class(unsigned c) { return c <= 2 || (c >= 11 && c <= 13); }
constexpr bool black_class(unsigned c) { return (c >= 3 && c <= 5) || (c >= 14 && c <= 16); }

// Can the test pass on some bar of a class of `bucket` with these two flags?
constexpr bool can_pass(const BarTest& t, unsigned bucket, bool close_not_lower, bool white) {
  const std::uint32_t flags = (close_not_lower ? flag::CloseNotLower : 0u) | (white ? flag::White : 0u);
  const std::uint32_t tested = (flag::CloseNotLower | flag::White) & t.bits_mask;
  if (((flags ^ t.bits_value) & tested) != 0) return false;
  for (unsigned c = 0; c < kClassCount; ++c) {
    if (bucket_of_class(c) != bucket) continue;
    if ((white && black_class(c)) || (!white && white_class(c))) continue;
    if ((t.bits_mask & kClassBits) == 0) return true;
    if ((t.bits_mask & t.bits_value & (1u << c)) != 0) return true;
  }
  return false;
}

constexpr bool trend_allowed(const BarTest& w0, bool trend_up) {
  if ((w0.bits_mask & flag::TrendUp) == 0) return true;
  return ((w0.bits_value & flag::TrendUp) != 0) == trend_up;
}

constexpr bool in_list(const PatternDef& d, std::size_t key) {
  const unsigned bucket = static_cast<unsigned>(key / 8);
  const bool trend_up = (key & 4u) != 0, close_not_lower = (key & 2u) != 0, white = (key & 1u) != 0;
  return trend_allowed(d.w0, trend_up) && can_pass(d.bar[d.bars - 1], bucket, close_not_lower, white);
}

// Entries of the lists of bar count n, all keys together.
constexpr std::size_t list_size(std::size_t n) {
  std::size_t total = 0;
  for (std::size_t key = 0; key < kKeys; ++key)
    for (std::uint8_t id : kCandidateOrder)
      if (kPatterns[id].bars == n && in_list(kPatterns[id], key)) ++total;
  return total;
}
inline constexpr std::array<std::size_t, kMaxBars + 1> kListSize{0, list_size(1), list_size(2), list_size(3),
                                                                 list_size(4)};
inline constexpr std::size_t kIndexSize = kListSize[1] + kListSize[2] + kListSize[3] + kListSize[4];

struct Range {
  std::uint16_t begin = 0;
  std::uint16_t end = 0;
};

struct CandidateIndex {
  // The lists of every (n, key), n = 1 first, keys ascending within each n.
  std::array<std::uint8_t, kIndexSize> ids{};
  // [table][n - 1][key]: table 0 gives the whole list, table 1 + s the run of
  // signal s inside it.
  std::array<std::array<std::array<Range, kKeys>, kMaxBars>, kTables> ranges{};
};

constexpr CandidateIndex make_index() {
  CandidateIndex x{};
  std::size_t pos = 0;
  for (std::size_t n = 1; n <= kMaxBars; ++n) {
    for (std::size_t key = 0; key < kKeys; ++key) {
      const std::size_t begin = pos;
      for (std::uint8_t id : kCandidateOrder)
        if (kPatterns[id].bars == n && in_list(kPatterns[id], key)) x.ids[pos++] = id;
      x.ranges[0][n - 1][key] = {static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(pos)};
      for (std::size_t s = 0; s < kSignalCount; ++s) {
        std::size_t b = begin;
        while (b < pos && static_cast<std::size_t>(kPatterns[x.ids[b]].signal) < s) ++b;
        std::size_t e = b;
        while (e < pos && static_cast<std::size_t>(kPatterns[x.ids[e]].signal) == s) ++e;
        x.ranges[1 + s][n - 1][key] = {static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(e)};
      }
    }
  }
  return x;
}
inline constexpr CandidateIndex kIndex = make_index();

// The table of a filter: 0 for all patterns, 1 + s for signal s.
constexpr std::size_t table_of(std::uint8_t filter) { return filter == kAllPatterns ? 0 : 1u + filter; }

}  // namespace ovira::candle::index
