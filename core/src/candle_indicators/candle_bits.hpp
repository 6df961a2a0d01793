#pragma once
// CandleBits: the compact description of one bar that every pattern test
// reads. `mandatory` is computed for every bar as it enters the window; the
// lazy words cache the sixteen per-bar features that patterns ask for only
// when their cheaper tests have passed.
#include <bit>
#include <cstdint>
#include <string>
#include <tuple>

#include "json/record.hpp"

namespace ovira::candle {

// Bits 0..20 of `mandatory`: the bar's class, exactly one set per bar.
enum class CandleClass : std::uint8_t {
  WhiteShort = 0,
  WhiteNormal = 1,
  WhiteLong = 2,
  BlackShort = 3,
  BlackNormal = 4,
  BlackLong = 5,
  Doji = 6,
  LongLeggedDoji = 7,
  DragonflyDoji = 8,
  GravestoneDoji = 9,
  FourPriceDoji = 10,
  WhiteMarubozu = 11,
  WhiteOpeningMarubozu = 12,
  WhiteClosingMarubozu = 13,
  BlackMarubozu = 14,
  BlackOpeningMarubozu = 15,
  BlackClosingMarubozu = 16,
  WhiteLongShadow = 17,
  BlackLongShadow = 18,
  LongShadowSmallBody = 19,
  Unclassified = 20,
};
inline constexpr unsigned kClassCount = 21;

// Bits 21..27 of `mandatory`: flags. Bits 28..31 are always 0.
namespace flag {
inline constexpr std::uint32_t CloseNotLower = 1u << 21;   // previous close not above this close
inline constexpr std::uint32_t White = 1u << 22;           // close > open
inline constexpr std::uint32_t TrendUp = 1u << 23;         // fast close average above the slow one
inline constexpr std::uint32_t RangeLarge = 1u << 24;      // |high - low| >= range threshold
inline constexpr std::uint32_t LowerShadowShort = 1u << 25;
inline constexpr std::uint32_t UpperShadowShort = 1u << 26;
inline constexpr std::uint32_t BodyLarge = 1u << 27;       // |close - open| >= body threshold
}  // namespace flag

inline constexpr std::uint32_t kClassBits = (1u << kClassCount) - 1u;  // bits 0..20
inline constexpr std::uint32_t kFlagBits = ~kClassBits;                // bits 21..31
inline constexpr std::uint32_t kUnusedBits = 0xF0000000u;             // bits 28..31

constexpr std::uint32_t class_bit(CandleClass c) { return 1u << static_cast<unsigned>(c); }

// The lazy features of a bar C, most of them against the bar P just before it.
enum class Feature : std::uint8_t {
  OpenAboveMid = 0,
  OpenInBody = 1,
  CloseAboveMid = 2,
  CloseInBody = 3,
  HighAboveMid = 4,
  HighInBody = 5,
  HighInRange = 6,
  LowAboveMid = 7,
  LowInBody = 8,
  LowInRange = 9,
  EngulfsBody = 10,
  PrevHighInBody = 11,
  PrevLowInBody = 12,
  LongLowerShadow = 13,
  LongUpperShadow = 14,
  LongerBody = 15,
};
constexpr std::uint16_t feature_bit(Feature f) {
  return static_cast<std::uint16_t>(1u << static_cast<unsigned>(f));
}

struct CandleBits {
  std::uint32_t mandatory = 0;
  std::uint16_t lazy_value = 0;
  std::uint16_t lazy_computed = 0;

  bool known(unsigned k) const { return (lazy_computed >> k) & 1u; }
  bool value(unsigned k) const { return (lazy_value >> k) & 1u; }
  // Records feature k unless it is already known: a known feature keeps its
  // value for as long as the bar stays in the window.
  void store(unsigned k, bool v) {
    const auto b = static_cast<std::uint16_t>(1u << k);
    if (lazy_computed & b) return;
    lazy_computed = static_cast<std::uint16_t>(lazy_computed | b);
    lazy_value = static_cast<std::uint16_t>(v ? (lazy_value | b) : (lazy_value & ~b));
  }

  bool operator==(const CandleBits&) const = default;

  static constexpr json::Rules json_rules{"struct CandleBits"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("mandatory", &CandleBits::mandatory),
                           json::field("lazy_value", &CandleBits::lazy_value),
                           json::field("lazy_computed", &CandleBits::lazy_computed));
  }
};

// The class of a bar: the lowest class bit set, or kClassCount when none is
// (only possible for an all-zero slot).
inline unsigned class_of(std::uint32_t mandatory) {
  const std::uint32_t c = mandatory & kClassBits;
  if (c == 0) return kClassCount;
  return static_cast<unsigned>(std::countr_zero(c));
}

// The matcher's bucket of a class: 0 regular, 1 doji, 2 marubozu,
// 3 long shadow; 4 for Unclassified (and anything else), which no pattern
// ends on.
constexpr unsigned bucket_of_class(unsigned cls) {
  return cls <= 5 ? 0 : cls <= 10 ? 1 : cls <= 16 ? 2 : cls <= 19 ? 3 : 4;
}
inline constexpr unsigned kNoBucket = 4;

}  // namespace ovira::candle
