// The catalogue's printed forms and the compile-time checks of the pattern
// table and of everything derived from it.
#include "candle_indicators/catalogue.hpp"

#include "candle_indicators/candidate_index.hpp"
#include "candle_indicators/candidate_sets.hpp"

namespace ovira::candle {

// Maps each of the six signals to the name of its enumerator. A value that matches no case falls
// past the switch to internal_failure.
std::string_view signal_name(PatternSignal s) {
  switch (s) {
    case PatternSignal::BearishReversal: return "BearishReversal";
    case PatternSignal::BullishReversal: return "BullishReversal";
    case PatternSignal::BearishContinuation: return "BearishContinuation";
    case PatternSignal::BullishContinuation: return "BullishContinuation";
    case PatternSignal::BearishReversalOrContinuation: return "BearishReversalOrContinuation";
    case PatternSignal::BullishReversalOrContinuation: return "BullishReversalOrContinuation";
  }
  internal_failure("pattern signal out of range");
}

namespace {

// ---- the table itself ----

constexpr bool ids_in_order() {
  // Row i of kPatterns must carry id i, because kPatterns[id] is used to look up a pattern by its
  // id in the candidate order, the index and kPosition.
  for (std::size_t i = 0; i < kPatternCount; ++i)
    if (kPatterns[i].id != i) return false;
  return true;
}
static_assert(ids_in_order(), "pattern rows must be listed by id");

// Bar count by id range: for example, id 30 gives 2 and id 74 gives 4.
constexpr std::size_t expected_bars(std::size_t id) { return id <= 11 ? 1 : id <= 45 ? 2 : id <= 73 ? 3 : 4; }
constexpr bool lengths_grouped() {
  for (std::size_t i = 0; i < kPatternCount; ++i)
    if (kPatterns[i].bars != expected_bars(i)) return false;
  return true;
}
static_assert(lengths_grouped(), "ids 0-11 have one bar, 12-45 two, 46-73 three, 74-76 four");

// Only neighbours of equal length are compared, so the order restarts at each length boundary. The
// test is strict, so it also rejects two equal keys within one length.
constexpr bool keys_sorted_within_lengths() {
  for (std::size_t i = 1; i < kPatternCount; ++i)
    if (kPatterns[i].bars == kPatterns[i - 1].bars && !(kPatterns[i - 1].key < kPatterns[i].key)) return false;
  return true;
}
static_assert(keys_sorted_within_lengths(), "ids follow the alphabetical order of the keys");

// Counts the rows of one signal. The six totals below sum to 77, one for each id from 0 to 76.
constexpr std::size_t signal_count(PatternSignal s) {
  std::size_t n = 0;
  for (const PatternDef& d : kPatterns) n += d.signal == s;
  return n;
}
static_assert(signal_count(PatternSignal::BearishReversal) == 29);
static_assert(signal_count(PatternSignal::BullishReversal) == 26);
static_assert(signal_count(PatternSignal::BearishContinuation) == 11);
static_assert(signal_count(PatternSignal::BullishContinuation) == 7);
static_assert(signal_count(PatternSignal::BearishReversalOrContinuation) == 2);
static_assert(signal_count(PatternSignal::BullishReversalOrContinuation) == 2);

constexpr bool related_as_listed() {
  for (const PatternDef& d : kPatterns) {
    // Five listed ids point at a related pattern, and every other row must hold 255.
    const int want = d.id == 9 ? 45 : d.id == 13 ? 65 : d.id == 14 ? 63 : d.id == 20 ? 66 : d.id == 21 ? 64 : 255;
    if (d.related != want) return false;
  }
  return true;
}
static_assert(related_as_listed());

// A test is well formed when its values set no bit outside their masks and neither a mask nor a
// value touches bits 28..31. For example, a bits_value with White set fails when bits_mask lacks
// White.
constexpr bool test_well_formed(const BarTest& t) {
  return (t.bits_value & ~t.bits_mask) == 0 && (t.features_value & ~t.features_mask) == 0 &&
         ((t.bits_mask | t.bits_value) & kUnusedBits) == 0;
}
constexpr bool definitions_well_formed() {
  for (const PatternDef& d : kPatterns) {
    // The w0 test may check bits, but it never checks features and always keeps strategy None.
    if (!test_well_formed(d.w0) || d.w0.features_mask != 0 || d.w0.strategy != Strategy::None) return false;
    for (std::size_t k = 0; k < kMaxBars; ++k) {
      if (!test_well_formed(d.bar[k])) return false;
      // Slots at or past the pattern's length must test nothing. For example, a two-bar pattern
      // leaves bar[2] and bar[3] empty.
      if (k >= d.bars && (d.bar[k].bits_mask | d.bar[k].features_mask) != 0) return false;
    }
    // Without the w0 test the matcher relies on the index for w0: the test is
    // empty or asks the trend only.
    if (!d.w0_tested && d.w0.bits_mask != 0 && d.w0.bits_mask != flag::TrendUp) return false;
  }
  return true;
}
static_assert(definitions_well_formed());

constexpr bool untested_w0_as_listed() {
  for (const PatternDef& d : kPatterns) {
    // These six ids, and no others, are the ones with w0_tested false.
    const bool untested = d.id == 1 || d.id == 3 || d.id == 32 || d.id == 33 || d.id == 48 || d.id == 51;
    if (d.w0_tested == untested) return false;
  }
  return true;
}
static_assert(untested_w0_as_listed());

// ---- the derived candidate order and index ----

template <std::size_t K>
constexpr bool order_is(std::size_t n, const std::array<std::uint8_t, K>& want) {
  // j counts the patterns of length n met so far in candidate order. Each one must equal want[j],
  // and the final j == K check rejects an order with fewer patterns than want.
  std::size_t j = 0;
  for (std::uint8_t id : index::kCandidateOrder) {
    if (kPatterns[id].bars != n) continue;
    if (j >= K || want[j] != id) return false;
    ++j;
  }
  return j == K;
}
static_assert(order_is<12>(1, {8, 9, 0, 7, 10, 2, 6, 11, 4, 5, 1, 3}));
static_assert(order_is<34>(2, {13, 14, 15, 27, 34, 43, 12, 40, 45, 16, 18, 26, 20, 21, 22, 29, 35,
                               42, 19, 41, 23, 25, 31, 37, 28, 36, 44, 17, 30, 39, 38, 24, 32, 33}));
static_assert(order_is<28>(3, {63, 65, 72, 48, 47, 53, 57, 58, 69, 46, 54, 59, 62, 70,
                               64, 66, 51, 50, 60, 61, 67, 68, 49, 55, 56, 52, 71, 73}));
static_assert(order_is<3>(4, {76, 74, 75}));

// Entries per length, summed over all 32 keys. A pattern counts once for every key it can match,
// so the 34 two-bar patterns give 119 entries.
static_assert(index::kListSize[1] == 64 && index::kListSize[2] == 119 && index::kListSize[3] == 73 &&
              index::kListSize[4] == 8, "candidate index sizes");

// Walks the lists in the order make_index built them. Each key's whole range must start where the
// previous one ended. Its signal runs must lie inside it and hold only their own signal. At the
// end, pos must reach kIndexSize.
constexpr bool ranges_consistent() {
  const auto& x = index::kIndex;
  std::size_t pos = 0;
  for (std::size_t n = 0; n < kMaxBars; ++n) {
    for (std::size_t key = 0; key < index::kKeys; ++key) {
      const index::Range all = x.ranges[0][n][key];
      if (all.begin != pos || all.end < all.begin || all.end > index::kIndexSize) return false;
      pos = all.end;
      std::size_t covered = 0;
      for (std::size_t s = 0; s < kSignalCount; ++s) {
        const index::Range r = x.ranges[1 + s][n][key];
        if (r.begin < all.begin || r.end > all.end || r.end < r.begin) return false;
        for (std::size_t i = r.begin; i < r.end; ++i)
          if (static_cast<std::size_t>(kPatterns[x.ids[i]].signal) != s) return false;
        covered += r.end - r.begin;
      }
      // The runs hold distinct signals, so they are disjoint. If their lengths sum to the list
      // length, they cover it with no entry left out.
      if (covered != static_cast<std::size_t>(all.end - all.begin)) return false;
      for (std::size_t i = all.begin; i < all.end; ++i)
        if (kPatterns[x.ids[i]].bars != n + 1) return false;
    }
  }
  return pos == index::kIndexSize;
}
static_assert(ranges_consistent(), "every range lies in its list and every signal run is contiguous");

// The matcher's sets hold exactly the index's lists, under every filter.
constexpr bool sets_match_index() {
  // For every table, length and key, rebuilds the expected set from the index range. It then
  // compares that set with the list set intersected with the table's signal set.
  for (std::size_t t = 0; t < index::kTables; ++t)
    for (std::size_t n = 0; n < kMaxBars; ++n)
      for (std::size_t key = 0; key < index::kKeys; ++key) {
        sets::PatternSet want{};
        const index::Range r = index::kIndex.ranges[t][n][key];
        for (std::size_t i = r.begin; i < r.end; ++i) want.add(sets::kPosition[index::kIndex.ids[i]]);
        if (!((sets::kIndexSets.lists[n][key] & sets::kIndexSets.signals[t]) == want)) return false;
      }
  // kPosition must invert id_at, so positions and ids correspond one to one.
  for (std::size_t b = 0; b < kPatternCount; ++b)
    if (sets::kPosition[sets::id_at(b)] != b) return false;
  return true;
}
static_assert(sets_match_index(), "the candidate sets follow the index");

}  // namespace

}  // namespace ovira::candle
