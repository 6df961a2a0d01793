#pragma once
// The matcher's candidate walk as bit sets, derived at compile time from the
// pattern table and the candidate index.
//
// Bit b of a PatternSet stands for the pattern at position b of the candidate
// order (lengths 1 to 4, each in candidate order), so walking a set from its
// lowest bit up visits patterns in exactly the order the matcher reports
// them. For each window bar, by its distance j from the newest bar, a table
// lookup on its class and another on its flags give the patterns whose bit
// test at that bar passes; intersecting those of the window's bars with the
// candidate lists of the window's keys leaves the patterns whose bit tests all
// pass, without trying the others one by one.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "candle_indicators/candidate_index.hpp"
#include "candle_indicators/candle_bits.hpp"
#include "candle_indicators/catalogue.hpp"

namespace ovira::candle::sets {

struct PatternSet {
  std::uint64_t lo = 0;  // positions 0..63
  std::uint64_t hi = 0;  // positions 64..76

  constexpr void add(std::size_t b) {
    if (b < 64)
      lo |= std::uint64_t{1} << b;
    else
      hi |= std::uint64_t{1} << (b - 64);
  }
  constexpr bool has(std::size_t b) const { return ((b < 64 ? lo >> b : hi >> (b - 64)) & 1u) != 0; }
  constexpr bool empty() const { return (lo | hi) == 0; }
  constexpr PatternSet operator&(const PatternSet& o) const { return {lo & o.lo, hi & o.hi}; }
  constexpr PatternSet operator|(const PatternSet& o) const { return {lo | o.lo, hi | o.hi}; }
  constexpr PatternSet& operator&=(const PatternSet& o) { return *this = *this & o; }
  constexpr PatternSet& operator|=(const PatternSet& o) { return *this = *this | o; }
  constexpr bool operator==(const PatternSet&) const = default;
};

// Position of each pattern id in the candidate order.
constexpr std::array<std::uint8_t, kPatternCount> make_positions() {
  std::array<std::uint8_t, kPatternCount> pos{};
  for (std::size_t b = 0; b < kPatternCount; ++b) pos[index::kCandidateOrder[b]] = static_cast<std::uint8_t>(b);
  return pos;
}
inline constexpr std::array<std::uint8_t, kPatternCount> kPosition = make_positions();

// The test a pattern puts on the bar j places before the newest (j = bars is
// w0); for a bar before w0, the empty test, which every bar passes. A copy,
// not a pointer: compilers that check pointers for null at run time (GCC's
// -fsanitize=null) cannot evaluate such a check in a constant expression.
constexpr BarTest test_at(const PatternDef& d, std::size_t j) {
  if (j > d.bars) return BarTest{};
  return j == d.bars ? d.w0 : d.bar[d.bars - 1 - j];
}

// Distances from the newest bar a test can look at: 0 (the newest) to 4 (w0
// of a four-bar pattern).
inline constexpr std::size_t kDistances = kMaxBars + 1;

// The flag bits a test can look at, 21..27 (28..31 never occur in a test),
// in two groups: 21..24 and 25..27. A flag part passes when each group
// matches on its own, so two small tables do the work of one of 128 rows.
inline constexpr unsigned kLowFlagShift = 21;
inline constexpr std::size_t kLowFlagWords = 16;
inline constexpr unsigned kHighFlagShift = 25;
inline constexpr std::size_t kHighFlagWords = 8;

struct BarSets {
  // [j][c]: patterns whose test at distance j passes the class part for a bar
  // of class c (no test there, a test of flags only, or c among its classes).
  std::array<std::array<PatternSet, kClassCount>, kDistances> cls{};
  // [j]: patterns whose test at distance j has no class part.
  std::array<PatternSet, kDistances> no_cls{};
  // [j][f]: patterns whose test at distance j passes on flag bits 21..24
  // equal to f, respectively on flag bits 25..27 equal to f.
  std::array<std::array<PatternSet, kLowFlagWords>, kDistances> low_flags{};
  std::array<std::array<PatternSet, kHighFlagWords>, kDistances> high_flags{};
};

constexpr bool flags_pass(const BarTest& t, std::uint32_t m, std::uint32_t group) {
  return ((m ^ t.bits_value) & t.bits_mask & group) == 0;
}

constexpr BarSets make_bar_sets() {
  constexpr std::uint32_t kLow = static_cast<std::uint32_t>(kLowFlagWords - 1) << kLowFlagShift;
  constexpr std::uint32_t kHigh = static_cast<std::uint32_t>(kHighFlagWords - 1) << kHighFlagShift;
  static_assert((kLow | kHigh) == (kFlagBits & ~kUnusedBits));
  BarSets s{};
  for (std::size_t j = 0; j < kDistances; ++j) {
    for (const PatternDef& d : kPatterns) {
      const std::size_t b = kPosition[d.id];
      const BarTest t = test_at(d, j);
      const bool any_class = (t.bits_mask & kClassBits) == 0;
      if (any_class) s.no_cls[j].add(b);
      for (unsigned c = 0; c < kClassCount; ++c)
        if (any_class || (t.bits_mask & t.bits_value & (1u << c)) != 0) s.cls[j][c].add(b);
      for (std::size_t f = 0; f < kLowFlagWords; ++f)
        if (flags_pass(t, static_cast<std::uint32_t>(f) << kLowFlagShift, kLow)) s.low_flags[j][f].add(b);
      for (std::size_t f = 0; f < kHighFlagWords; ++f)
        if (flags_pass(t, static_cast<std::uint32_t>(f) << kHighFlagShift, kHigh)) s.high_flags[j][f].add(b);
    }
  }
  return s;
}
inline constexpr BarSets kBarSets = make_bar_sets();

// The patterns whose bit test on the bar j places before the newest passes on
// a bar whose `mandatory` word is m (bits_pass of that test; patterns that do
// not reach back that far are in the set).
inline PatternSet bar_passes(std::size_t j, std::uint32_t m) {
  const std::uint32_t classes = m & kClassBits;
  PatternSet c;
  if (classes != 0 && (classes & (classes - 1)) == 0) {  // one class: the usual bar
    c = kBarSets.cls[j][std::countr_zero(classes)];
  } else {
    // Not a classified bar (only a hand-made window holds one): a test of
    // classes passes when any of the bar's classes is among its own.
    c = kBarSets.no_cls[j];
    for (unsigned k = 0; k < kClassCount; ++k)
      if ((classes >> k) & 1u) c |= kBarSets.cls[j][k];
  }
  return c & kBarSets.low_flags[j][(m >> kLowFlagShift) & (kLowFlagWords - 1)] &
         kBarSets.high_flags[j][(m >> kHighFlagShift) & (kHighFlagWords - 1)];
}

// The candidate index as sets: `lists[n - 1][key]` is the list of bar count n
// and key for every pattern, `signals[t]` the patterns that table t of the
// index keeps (t = 0 every pattern, 1 + s those of signal s).
struct IndexSets {
  std::array<std::array<PatternSet, index::kKeys>, kMaxBars> lists{};
  std::array<PatternSet, index::kTables> signals{};
};

constexpr IndexSets make_index_sets() {
  IndexSets s{};
  for (std::size_t n = 0; n < kMaxBars; ++n)
    for (std::size_t key = 0; key < index::kKeys; ++key) {
      const index::Range r = index::kIndex.ranges[0][n][key];
      for (std::size_t i = r.begin; i < r.end; ++i) s.lists[n][key].add(kPosition[index::kIndex.ids[i]]);
    }
  for (const PatternDef& d : kPatterns) {
    s.signals[0].add(kPosition[d.id]);
    s.signals[1 + static_cast<std::size_t>(d.signal)].add(kPosition[d.id]);
  }
  return s;
}
inline constexpr IndexSets kIndexSets = make_index_sets();

// The pattern id at a position.
constexpr std::uint8_t id_at(std::size_t b) { return index::kCandidateOrder[b]; }

// Calls f(b) for every position in s, lowest first.
template <class F>
inline void for_each(PatternSet s, F&& f) {
  for (std::uint64_t w = s.lo; w != 0; w &= w - 1) f(static_cast<std::size_t>(std::countr_zero(w)));
  for (std::uint64_t w = s.hi; w != 0; w &= w - 1) f(64 + static_cast<std::size_t>(std::countr_zero(w)));
}

}  // namespace ovira::candle::sets
