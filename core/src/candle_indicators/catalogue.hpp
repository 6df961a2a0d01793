#pragma once
// The catalogue of 77 candlestick patterns, read from patterns.def: ids,
// names, lengths, signals and the bar tests of each definition.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/error.hpp"

namespace ovira::candle {

// The kind of forecast a pattern carries. The numbering is also the
// detection filter's; 255 as a filter means every pattern.
enum class PatternSignal : std::uint8_t {
  BearishReversal = 0,
  BullishReversal = 1,
  BearishContinuation = 2,
  BullishContinuation = 3,
  BearishReversalOrContinuation = 4,
  BullishReversalOrContinuation = 5,
};
inline constexpr std::size_t kSignalCount = 6;
inline constexpr std::uint8_t kAllPatterns = 255;

// A detection filter is one signal value or kAllPatterns.
constexpr bool valid_filter(std::uint8_t filter) { return filter < kSignalCount || filter == kAllPatterns; }

enum class CandlePattern : std::uint8_t {
#define OVIRA_CANDLE_PATTERN(id, Name, ...) Name = id,
#include "candle_indicators/patterns.def"
#undef OVIRA_CANDLE_PATTERN
};
inline constexpr std::size_t kPatternCount = 77;
inline constexpr std::uint8_t kNoRelated = 255;
inline constexpr std::size_t kMaxBars = 4;

// How the matcher makes a bar's required lazy features known. The order is
// the candidate order's: full before gap before none.
enum class Strategy : std::uint8_t { Full = 0, Gap = 1, None = 2 };

// One condition on one bar: bits of `mandatory`, then lazy features.
struct BarTest {
  std::uint32_t bits_mask = 0;
  std::uint32_t bits_value = 0;
  std::uint16_t features_mask = 0;
  std::uint16_t features_value = 0;
  Strategy strategy = Strategy::None;
};

struct PatternDef {
  std::uint8_t id = 0;
  std::string_view name;           // the variant name users see
  std::string_view key;            // lower-case key; ids follow its order
  std::string_view display_name;
  std::string_view japanese_name;  // UTF-8
  std::uint8_t bars = 0;           // 1 to 4
  std::uint8_t related = kNoRelated;
  PatternSignal signal = PatternSignal::BearishReversal;
  // The w0 test (the bar before the pattern) runs only when this is set; the
  // patterns without it need nothing of w0 beyond the trend the candidate
  // index already selects on.
  bool w0_tested = true;
  BarTest w0;
  std::array<BarTest, kMaxBars> bar{};  // w1 .. wn in bar[0 .. bars-1]
  std::uint16_t features = 0;           // union of the features masks
};

namespace pattern_table {

inline constexpr std::uint8_t kNone = kNoRelated;
inline constexpr BarTest kUp{0x00800000u, 0x00800000u};
inline constexpr BarTest kDown{0x00800000u, 0x00000000u};
inline constexpr BarTest kAny{};

constexpr BarTest bits(std::uint32_t mask, std::uint32_t value) { return {mask, value, 0, 0, Strategy::None}; }
constexpr BarTest feat(std::uint32_t mask, std::uint32_t value, std::uint16_t fm, std::uint16_t fv) {
  return {mask, value, fm, fv, Strategy::None};
}
constexpr BarTest full(std::uint32_t mask, std::uint32_t value, std::uint16_t fm, std::uint16_t fv) {
  return {mask, value, fm, fv, Strategy::Full};
}
constexpr BarTest gap(std::uint32_t mask, std::uint32_t value, std::uint16_t fm, std::uint16_t fv) {
  return {mask, value, fm, fv, Strategy::Gap};
}

constexpr PatternDef row(int id, std::string_view name, std::string_view key, std::string_view display,
                         std::string_view japanese, int related, PatternSignal signal, bool w0_tested, BarTest w0,
                         std::initializer_list<BarTest> bars) {
  PatternDef d;
  d.id = static_cast<std::uint8_t>(id);
  d.name = name;
  d.key = key;
  d.display_name = display;
  d.japanese_name = japanese;
  d.bars = static_cast<std::uint8_t>(bars.size());
  d.related = static_cast<std::uint8_t>(related);
  d.signal = signal;
  d.w0_tested = w0_tested;
  d.w0 = w0;
  std::size_t i = 0;
  std::uint16_t u = w0.features_mask;
  for (const BarTest& t : bars) {
    if (i < kMaxBars) d.bar[i] = t;
    u = static_cast<std::uint16_t>(u | t.features_mask);
    ++i;
  }
  d.features = u;
  return d;
}

inline constexpr std::array<PatternDef, kPatternCount> kRows = {{
#define OVIRA_CANDLE_PATTERN(id, Name, key, display, japanese, related, signal, w0_tested, w0, ...) \
  row(id, #Name, key, display, japanese, related, PatternSignal::signal, w0_tested, w0, {__VA_ARGS__}),
#include "candle_indicators/patterns.def"
#undef OVIRA_CANDLE_PATTERN
}};

}  // namespace pattern_table

// Every definition, indexed by pattern id.
inline constexpr const std::array<PatternDef, kPatternCount>& kPatterns = pattern_table::kRows;

// What the catalogue tells about one pattern; the texts are static.
struct PatternInfo {
  std::string_view name;
  std::string_view key;
  std::string_view display_name;
  std::string_view japanese_name;
  std::uint8_t bars;
  std::uint8_t related;  // kNoRelated for none
  PatternSignal signal;
};

// `p` must be one of the 77 ids (an id the matcher reported); any other value
// is an internal failure.
constexpr PatternInfo pattern_info(CandlePattern p) {
  if (static_cast<std::size_t>(p) >= kPatternCount) internal_failure("pattern id out of range");
  const PatternDef& d = kPatterns[static_cast<std::size_t>(p)];
  return {d.name, d.key, d.display_name, d.japanese_name, d.bars, d.related, d.signal};
}

// The printed forms: the variant names.
constexpr std::string_view pattern_name(CandlePattern p) { return pattern_info(p).name; }
std::string_view signal_name(PatternSignal s);

}  // namespace ovira::candle
