#pragma once
// Lazy features of a bar and the final predicates of the patterns. Both read
// raw prices; features are cached in the bar's CandleBits.
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "candle_indicators/candle_bits.hpp"
#include "candle_indicators/catalogue.hpp"
#include "candle_indicators/num.hpp"

namespace ovira::candle {

// The four prices of one bar with its body edges. top/bottom pass over a NaN
// operand (if exactly one of open and close is NaN the other stands for both).
// No member initialisers: the matcher keeps a few of them per bar in a plain
// local array that is written before it is read.
struct Bar {
  double o, h, l, c;
  double top, bot, body;

  static Bar of(double o, double h, double l, double c) {
    return {o, h, l, c, max_num(o, c), min_num(o, c), std::fabs(o - c)};
  }
};

// Feature k (0..15) of bar C against the bar P before it, by its definition.
bool feature_value(unsigned k, const Bar& c, const Bar& p);

// All sixteen features of C against P at once: bit k is feature_value(k, c, p).
inline std::uint16_t feature_word(const Bar& c, const Bar& p);

// Makes every feature of `need` known in `bits` (the cache of bar C), using
// the strategy's shortcuts first. Known features are never recomputed.
inline void make_known(CandleBits& bits, std::uint16_t need, Strategy strategy, const Bar& c, const Bar& p);

// The position of x within the body of a bar with open o and close c, in
// percent of the body from its bottom.
double body_percent(double x, double o, double c);

// What a final predicate sees: the prices of w0..wn, their window entries
// (predicate 21 may add features to w2's cache) and the candle averages.
struct PredicateView {
  PredicateView() : w{} {}
  // For the matcher, which writes w0 .. wn before every predicate it runs:
  // the bars are left unwritten (clearing them would cost more than the
  // predicate, once per scanned bar).
  struct Unfilled {};
  explicit PredicateView(Unfilled) {}

  std::array<Bar, kMaxBars + 1> w;    // w[0] = w0 .. w[n] = newest
  std::span<CandleBits> bits;         // the window entries of w0..wn
  double ema_trend = 0.0;             // fast close average, newest bar included
  double range_prev = 0.0;            // range average before the newest bar
  double body_prev = 0.0;             // body average before the newest bar
};

// The final test of pattern `id`, run after its bit and feature tests passed.
bool eval_lazy_predicate(std::uint8_t id, PredicateView& v);

// ---- inline definitions: the matcher runs these for most scanned bars ----

inline std::uint16_t feature_word(const Bar& c, const Bar& p) {
  // The definitions of feature_value, side by side; `&` and `|` rather than
  // `&&` and `||` keep the sixteen comparisons free of branches.
  const double mid = (p.bot + p.top) * 0.5;
  auto in = [](double lo, double x, double hi) {
    return static_cast<unsigned>(lo <= x) & static_cast<unsigned>(x <= hi);
  };
  auto gt = [](double a, double b) { return static_cast<unsigned>(a > b); };
  auto ge = [](double a, double b) { return static_cast<unsigned>(a >= b); };
  const unsigned engulfs = ge(c.top, p.top) & ge(p.bot, c.bot) & (gt(c.top, p.top) | gt(p.bot, c.bot));
  const unsigned w = gt(c.o, mid) | in(p.bot, c.o, p.top) << 1 | gt(c.c, mid) << 2 | in(p.bot, c.c, p.top) << 3 |
                     gt(c.h, mid) << 4 | in(p.bot, c.h, p.top) << 5 | in(p.l, c.h, p.h) << 6 | gt(c.l, mid) << 7 |
                     in(p.bot, c.l, p.top) << 8 | in(p.l, c.l, p.h) << 9 | engulfs << 10 |
                     in(c.bot, p.h, c.top) << 11 | in(c.bot, p.l, c.top) << 12 |
                     ge(c.bot - c.l, c.body + c.body) << 13 | ge(c.h - c.top, c.body + c.body) << 14 |
                     gt(c.body, p.body) << 15;
  return static_cast<std::uint16_t>(w);
}

inline void make_known(CandleBits& bits, std::uint16_t need, Strategy strategy, const Bar& c, const Bar& p) {
  const std::uint16_t known = bits.lazy_computed;
  if ((known & need) == need) return;

  // What the strategy settles: `fixed` features take the value in `fixed_value`
  // without arithmetic, `computed` ones their definition. A known feature keeps
  // its cached value whatever is settled here, and a fixed value wins over a
  // computed one (the shortcuts run first).
  std::uint16_t fixed = 0, fixed_value = 0, computed = 0;
  std::uint16_t word = 0;
  bool have_word = false;
  constexpr std::uint16_t kEngulfs = feature_bit(Feature::EngulfsBody);
  if (strategy == Strategy::Full && !(known & kEngulfs)) {
    // Everything that compares C with P in one go; an engulfing body is longer.
    word = feature_word(c, p);
    have_word = true;
    computed = 0x1FFF;  // features 0..12
    if (word & kEngulfs) fixed = fixed_value = feature_bit(Feature::LongerBody);
  } else if (strategy == Strategy::Gap && !(known & feature_bit(Feature::OpenInBody))) {
    // Gapping bars settle most position features without arithmetic.
    if (c.l > p.h) {
      fixed = 0x03FF;        // features 0..9
      fixed_value = 0x0095;  // above the mid: open, close, high, low
    } else if (c.h < p.l) {
      fixed = 0x03FF;
    } else {
      if (c.bot > p.top) {
        fixed = 0x003F;        // features 0..5
        fixed_value = 0x0015;  // open, close and high above the mid
      } else if (p.bot > c.top) {
        fixed = 0x018F;        // features 0..3, 7 and 8, all 0
      } else {
        computed = 0x000F;
      }
      computed |= feature_bit(Feature::HighInRange) | feature_bit(Feature::LowInRange);
    }
  }

  // Features still open after the shortcut come in the pairs they are
  // defined in, then whatever else is asked for.
  const std::uint16_t open = static_cast<std::uint16_t>(need & ~(known | fixed | computed));
  constexpr std::uint16_t kGroups[] = {0x6000, 0x8000, 0x0003, 0x000C, 0x0200, 0x0040};
  for (std::uint16_t g : kGroups)
    if (open & g) computed |= g;
  computed |= need;

  const auto new_fixed = static_cast<std::uint16_t>(fixed & ~known);
  const auto new_computed = static_cast<std::uint16_t>(computed & ~known & ~fixed);
  if (new_computed != 0 && !have_word) word = feature_word(c, p);
  const auto stored = static_cast<std::uint16_t>(new_fixed | new_computed);
  bits.lazy_value = static_cast<std::uint16_t>((bits.lazy_value & ~stored) | (fixed_value & new_fixed) |
                                               (word & new_computed));
  bits.lazy_computed = static_cast<std::uint16_t>(known | stored);
}

}  // namespace ovira::candle
