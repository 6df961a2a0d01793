#pragma once
// The pattern matcher: which patterns of the catalogue end on the newest bar
// of the window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "candle_indicators/candle_bits.hpp"
#include "candle_indicators/catalogue.hpp"
#include "candle_indicators/pattern_test.hpp"
#include "common/series.hpp"

namespace ovira::candle {

// The four price series the window's bars come from, read in place.
struct Ohlc {
  Series open, high, low, close;
};

// The ids found on one bar, in the order they were found (one-bar patterns
// first, then two-, three- and four-bar ones, each in candidate order).
struct MatchList {
  // Only the first `count` entries are written: the matcher runs once per
  // scanned bar, so the array is not cleared.
  std::array<std::uint8_t, kPatternCount> ids;
  std::size_t count = 0;

  bool empty() const { return count == 0; }
  std::span<const std::uint8_t> view() const { return {ids.data(), count}; }
};

// Where the candidates come from: the precomputed index (the normal path; its
// lists and every bits test are applied as bit sets, candidate_sets.hpp), or
// every pattern of the bar count in candidate order, each bits test run on its
// own (a reference the index is checked against; it runs every w0 test, so
// patterns 48 and 51 still need their trend).
enum class Candidates : std::uint8_t { Index, AllPatterns };

// `window` is the oldest-first view of the bar window (features are cached in
// it); its newest entry is the bar at position `newest` of the series, and the
// series hold every bar from newest - window.size() on. `filter` is a signal
// value or kAllPatterns.
MatchList match_patterns(std::span<CandleBits> window, const Ohlc& prices, std::size_t newest, const EmaState& ema,
                         std::uint8_t filter, Candidates from = Candidates::Index);

// Does a bar test's bit part pass on a bar whose `mandatory` word is m?
constexpr bool bits_pass(const BarTest& t, std::uint32_t m) {
  const std::uint32_t diff = (m ^ t.bits_value) & t.bits_mask;
  if ((t.bits_mask & kClassBits) == 0) return diff == 0;
  return (m & t.bits_mask & t.bits_value & kClassBits) != 0 && (diff & kFlagBits) == 0;
}

}  // namespace ovira::candle
