// Lazy features, their cache, body_percent and the final predicates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "candle_indicators/features.hpp"
#include "candle_indicators/pattern_test.hpp"

namespace {

using namespace ovira::candle;
// Quiet NaN for the cases that feed NaN prices.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds a Bar from open, high, low and close, in that order.
Bar bar(double o, double h, double l, double c) { return Bar::of(o, h, l, c); }
// The next double above x, used to put a price one ulp past an equality or a boundary.
double up(double x) { return std::nextafter(x, INFINITY); }

// make_known must compute at least the requested features. The strategy decides which others it
// computes on the way, and each stored value must match feature_value.
TEST(CandlestickPredicates, FeaturesThroughTheirStrategies) {
  const Bar p = bar(1, 2, 0, 1.5);  // body 1 .. 1.5, mid 1.25
  // need, computed and value are 16-bit masks with one bit per feature: what is requested, what is
  // expected known afterwards, and the expected values.
  struct Case {
    const char* what;
    Bar c;
    std::uint16_t need;
    Strategy strategy;
    std::uint16_t computed, value;
  };
  // With Strategy::None only the request and its partner are computed: need 0x0001 gives 0x0003
  // and need 0x2000 gives 0x6000. The two Full rows show the bar can decide how far it goes: bit
  // 15 is computed only for the engulfing bar, giving 0x9FFF against 0x1FFF.
  const Case cases[] = {
      // Range covering the previous one on both sides, bodies overlapping:
      // 6 and 9 are 0, 4 and 7 follow their definitions.
      {"covering bar", bar(1.2, 3, -1, 1.4), 0x0090, Strategy::Gap, 0x02DF, 0x001E},
      {"gap above", bar(2.5, 3, 2.1, 2.8), 0x02D0, Strategy::Gap, 0x03FF, 0x0095},
      {"gap below", bar(-0.5, -0.1, -1, -0.8), 0x02D0, Strategy::Gap, 0x03FF, 0x0000},
      {"body above, ranges touching", bar(1.6, 2.5, 1.55, 2.2), 0x000F, Strategy::Gap, 0x027F, 0x0215},
      {"body below, ranges touching", bar(0.9, 1.2, 0.2, 0.5), 0x000F, Strategy::Gap, 0x03CF, 0x0240},
      {"engulfing, full", bar(2, 2.1, 0.4, 0.5), 0x0400, Strategy::Full, 0x9FFF, 0x8E11},
      {"not engulfing, full", bar(1.2, 3, -1, 1.4), 0x0400, Strategy::Full, 0x1FFF, 0x001E},
      {"open pair alone", bar(1.2, 3, -1, 1.4), 0x0001, Strategy::None, 0x0003, 0x0002},
      {"close pair alone", bar(1.2, 3, -1, 1.4), 0x0008, Strategy::None, 0x000C, 0x000C},
      {"shadow pair", bar(1.2, 3, -1, 1.4), 0x2000, Strategy::None, 0x6000, 0x6000},
      {"longer body alone", bar(1.2, 3, -1, 1.4), 0x8000, Strategy::None, 0x8000, 0x0000},
      {"low in range alone", bar(1.2, 3, -1, 1.4), 0x0200, Strategy::None, 0x0200, 0x0000},
      {"completion only", bar(1.2, 3, -1, 1.4), 0x0020, Strategy::None, 0x0020, 0x0000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CandleBits b;
    // The same previous bar p is used for every case; only the current bar, the request and the
    // strategy change.
    make_known(b, k.need, k.strategy, k.c, p);
    EXPECT_EQ(b.lazy_computed, k.computed) << std::hex << b.lazy_computed;
    EXPECT_EQ(b.lazy_value, k.value) << std::hex << b.lazy_value;
    // Every stored value is the feature's definition (the bars are well formed).
    for (unsigned f = 0; f < 16; ++f)
      if (b.known(f)) {
        // feature_value is the reference definition each cached bit is compared with.
        EXPECT_EQ(b.value(f), feature_value(f, k.c, p)) << "feature " << f;
      }
    // Asking again changes nothing.
    const CandleBits again = b;
    make_known(b, k.need, k.strategy, k.c, p);
    EXPECT_EQ(b, again);
  }
}

// A feature already marked known is never recomputed, even where its definition would give another
// value.
TEST(CandlestickPredicates, CachedFeaturesAreTrusted) {
  const Bar p = bar(1, 2, 0, 1.5);
  const Bar c = bar(2, 2.1, 0.4, 0.5);  // engulfs p
  CandleBits b;
  b.lazy_computed = 0x0400;  // EngulfsBody known, and recorded as 0
  // c does engulf p, but bit 10 is already known as 0, so the Full strategy leaves both masks as
  // they are.
  make_known(b, 0x0400, Strategy::Full, c, p);
  EXPECT_EQ(b.lazy_computed, 0x0400);
  EXPECT_FALSE(b.value(10));
  // A full step on another request fills in the rest but keeps the known one.
  make_known(b, 0x0001, Strategy::Full, c, p);
  // The later Full request for bit 0 computes more features, yet bit 10 keeps its recorded 0.
  EXPECT_FALSE(b.value(10));
  EXPECT_TRUE(b.known(0) && b.known(1));

  // A zero body and no lower shadow: LongLowerShadow is 1 by its definition
  // (0 >= 0), but the classification has recorded it as 0 already.
  State s;
  // Averages and multipliers are set by hand so push_bar can classify a bar without warm-up.
  s.ema_state.ema = {1.4, 1, 5, 5};
  s.ema_state.multipliers = {{{0.5, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}};
  // Open, low and close are all 5 and high is 6: a zero body with no lower shadow, and the
  // previous close is also 5.
  s.push_bar(5, 6, 5, 5, 5);
  CandleBits bits = s.pattern_test.bars.view[0];
  // The classification has already stored feature 13 for this bar.
  ASSERT_TRUE(bits.known(13));
  const Bar flat = bar(5, 6, 5, 5);
  // By definition the flat bar has a long lower shadow, since 0 >= 0.
  EXPECT_TRUE(feature_value(13, flat, p));
  make_known(bits, 0x2000, Strategy::None, flat, p);
  // make_known keeps the stored 0 rather than the definition's 1.
  EXPECT_FALSE(bits.value(13));
}

// body_percent places x within the body, from its lower end (0) to its upper end (100), whatever
// the bar's colour. For example, 1.5 in a body from 1 to 2 is 50, and 1 in a body from 2 down to 1
// is 0. A zero body puts an x equal to it at 50.
TEST(CandlestickPredicates, BodyPercent) {
  struct Case {
    double x, o, c, want;
  };
  const Case cases[] = {
      {1.5, 1, 2, 50},    {0.5, 1, 2, -50},   {1, 2, 1, 0},          {2, 2, 1, 100},
      {2, 2, 2, 50},      {1, 2, 2, -50},     {3, 2, 2, 150},        {1e-10, 0, 0, 200},
      {-1e-10, 0, 0, -100}, {1.5, 1, NaN, 150},
  };
  // The NaN-close row expects a finite 150, while the checks below show that NaN in x or in open
  // gives NaN.
  for (const Case& k : cases) EXPECT_EQ(body_percent(k.x, k.o, k.c), k.want) << k.x << " " << k.o << " " << k.c;
  EXPECT_TRUE(std::isnan(body_percent(NaN, 1, 2)));
  EXPECT_TRUE(std::isnan(body_percent(1.5, NaN, 2)));
  EXPECT_TRUE(std::isnan(body_percent(1, NaN, NaN)));
}

// One predicate check. w holds w0, the bar before the pattern, then the pattern's bars; ema_t,
// range_prev and body_prev supply the view's trend, range and body averages.
struct PredCase {
  int id;
  std::vector<Bar> w;  // w0 .. wn
  double ema_t, range_prev, body_prev;
  bool want;
  const char* what;
};

TEST(CandlestickPredicates, FinalPredicates) {
  // Filler bar for positions whose values the case does not depend on.
  const Bar any = bar(0, 1, -1, 0.5);
  // Worked boundaries: for pattern 0, a body from 0.5 to 2 is 1.5 long, so a low of 0.125 leaves a
  // lower shadow of 0.375 = 0.25 x 1.5 and passes, while 0.12 leaves 0.38 and fails. For 49,
  // closes 1 apart pass with range_prev 20 (0.05 x 20 = 1) and fail with 19.
  const PredCase cases[] = {
      {0, {any, bar(2, 2, 0.125, 0.5)}, 0, 0, 1, true, "lower shadow 0.375 = 0.25 x body: short enough"},
      {0, {any, bar(2, 2, 0.12, 0.5)}, 0, 0, 1, false, "lower shadow 0.38"},
      {0, {any, bar(1, 1, 0.5, 1)}, 0, 0, 1, false, "zero body with a lower shadow"},
      {0, {any, bar(1, 1, 1, 1)}, 0, 0, 1, true, "zero body without one"},
      {2, {any, bar(0.5, 2.125, 0.5, 2)}, 0, 0, 1, true, "upper shadow 0.25 x body"},
      {1, {any, bar(3, 3, 0, 0)}, 0, 0, 1, false, "body exactly 3 x average"},
      {3, {any, bar(0, up(3), 0, up(3))}, 0, 0, 1, true, "body just above 3 x average"},
      {7, {any, bar(2, 2, 0, 1)}, 1, 0, 1, false, "close at the trend average"},
      {7, {any, bar(2, 2, 0, 1.5)}, 1, 0, 1, true, "open and close above it"},
      {8, {any, bar(2, 2, 1, 2)}, 1, 0, 1, true, "low at the trend average"},
      {10, {any, bar(0, 1, -1, 0)}, 1, 0, 1, true, "high at the trend average"},
      {10, {any, bar(0, up(1), -1, 0)}, 1, 0, 1, false, "high above it"},
      {11, {any, bar(0, 0, -2, -0.5)}, 1, 0, 1, true, "lower shadow 3 x body, under the average"},
      {11, {any, bar(0, 0, -1.9, -0.5)}, 1, 0, 1, false, "lower shadow 2.8 x body"},
      {16, {any, bar(0, 2.2, -0.2, 2), bar(4, 4.2, 1.8, 2)}, 0, 0, 1, true, "equal closes"},
      {16, {any, bar(0, 2.2, -0.2, 2), bar(4, 4.2, 1.8, up(2))}, 0, 0, 1, false, "closes one ulp apart"},
      {17, {any, bar(-1, 1.2, -1.2, 1), bar(-1, -0.8, -3.2, -3)}, 0, 0, 1, true, "equal opens"},
      {24, {any, bar(1, 1.2, -1.2, -1), bar(up(1), 3.2, 0.8, 3)}, 0, 0, 1, false, "opens one ulp apart"},
      {21, {any, bar(0.5, 0.7, -2.2, -2), bar(-1.5, -0.3, -2.2, -0.5)}, 0, 0, 1, false, "equal lows"},
      {21, {any, bar(0.5, 0.7, -2.2, -2), bar(-1.5, -0.3, -1.7, -0.5)}, 0, 0, 1, true, "different lows"},
      {21, {any, bar(0.5, 0.7, NaN, -2), bar(-1.5, -0.3, NaN, -0.5)}, 0, 0, 1, true, "NaN lows differ"},
      {28, {any, any, bar(-2, -1.8, -3.2, -3)}, -2.9, 0, 1, true, "trend average above the close"},
      {30, {any, bar(0, 0.2, -2.2, -2), bar(-3, -1.8, -3.2, -1.9)}, 0, 0, 1, true, "5% into the body"},
      {30, {any, bar(0, 0.2, -2.2, -2), bar(-3, -1.5, -3.2, -1.6)}, 0, 0, 1, false, "20% into the body"},
      {30, {any, bar(0, 0.2, -2.2, -2), bar(-3, -1.5, -3.2, NaN)}, 0, 0, 1, true, "NaN position"},
      {31, {any, bar(0, 0.2, -2.2, -2), bar(-2, -1, -2, -1.8)}, 0, 0, 1, true, "opens at the close"},
      {31, {any, bar(0, 0.2, -2.2, -2), bar(up(-2), -1, -2, -1.8)}, 0, 0, 1, false, "opens above it"},
      {36, {any, bar(0, 0.2, -2.2, -2), bar(-3, -2.1, -3.2, -2.2)}, 0, 0, 1, true, "close at the low"},
      {36, {any, bar(0, 0.2, -2.2, -2), bar(-3, -2.1, -3.2, up(-2.2))}, 0, 0, 1, false, "one ulp above"},
      {38, {any, any, bar(2, 3.2, 1.8, 3)}, 3, 0, 1, false, "close at the trend average"},
      {40, {any, bar(0, 1.2, -1.5, 1), bar(-0.8, -0.7, -1.3, -1.2)}, -0.6, 0, 1, true, "average between"},
      {40, {any, bar(0, 1.2, -1.5, 1), bar(-0.5, -0.4, -1.3, -1.2)}, -0.6, 0, 1, false, "second open above it"},
      {41, {any, bar(0, 1.5, -1.2, -1), bar(0.8, 1.3, 0.7, 1.2)}, 0.6, 0, 1, true, "average between"},
      {41, {any, bar(0, 0.5, -1.2, -1), bar(0.8, 1.3, 0.7, 1.2)}, 0.6, 0, 1, false, "first high below it"},
      {42, {any, bar(0, 0.2, -1.2, -1), bar(-1, 0.1, -1.2, 0)}, 0, 0, 1, true, "equal lows"},
      {43, {any, bar(0, 1.2, -0.2, 1), bar(1, up(1.2), -0.1, 0)}, 0, 0, 1, false, "highs one ulp apart"},
      {45, {any, any, bar(0, 7, 0, 2)}, 0, 0, 1, true, "upper shadow 2.5 x body"},
      {45, {any, any, bar(0, 6.9, 0, 2)}, 0, 0, 1, false, "upper shadow 2.45 x body"},
      {46, {any, bar(0, 2.25, -0.25, 2), bar(1.5, 3.5, 1.25, 3), bar(2.5, 4, 2.25, 3.5)}, 0, 0, 1, true,
       "shadows growing"},
      {46, {any, bar(0, 2.25, -0.25, 2), bar(1.5, 3.5, 1.25, 3), bar(2.5, 3.75, 2.25, 3.5)}, 0, 0, 1, false,
       "third shadows equal to the first"},
      {49, {any, bar(0, 0.2, -2.2, -2), bar(-4, -2.9, -4.1, -3), bar(-4, -2.9, -4.1, -2)}, 0, 20, 1, true,
       "closes 1 apart, 0.05 x range average"},
      {49, {any, bar(0, 0.2, -2.2, -2), bar(-4, -2.9, -4.1, -3), bar(-4, -2.9, -4.1, -2)}, 0, 19, 1, false,
       "closes 1 apart, range average 19"},
      {52, {any, bar(0, 2.2, -0.2, 2), bar(3, 4.1, 2.9, 4), bar(3, 4.1, 2.2, 4)}, 0, 20, 1, false,
       "third low at the first high"},
      {54, {any, bar(0, 2.2, -0.2, 2), any, bar(3.6, 6, 3.5, 5.6)}, 0, 0, 1, true, "third body equal"},
      {54, {any, bar(0, 2.2, -0.2, 2), any, bar(3.6, 6, 3.5, 5.7)}, 0, 0, 1, false, "third body longer"},
      {55, {any, bar(0, 0.2, -2.2, -2), any, bar(-4, -0.9, -4.1, 0)}, 0, 0, 1, true, "close at the first open"},
      {55, {any, bar(0, 0.2, -2.2, -2), any, bar(-4, -0.9, -4.1, up(0))}, 0, 0, 1, false, "just above"},
      {69, {any, bar(0, 2.2, -0.2, 2), any, bar(3.2, 3.3, -0.1, 0)}, 0, 0, 1, true, "close at the first open"},
      {56, {any, bar(0, 0.2, -2.2, -2), any, bar(-3.5, -2.4, -3.6, -2)}, 0, 0, 1, false, "closes equal"},
      {57, {any, bar(0, 2.2, -0.2, 2), any, bar(2.8, 2.9, 0.3, 1)}, 0, 0, 1, false, "close at the middle"},
      {58, {any, bar(0, 2.2, -0.2, 2), any, bar(2.8, 2.9, 0.3, 0.9)}, 0, 0, 1, true, "close below the middle"},
      {60, {any, bar(0, 0.2, -2.2, -2), any, bar(-2.8, -0.3, -2.9, -0.9)}, 0, 0, 1, true, "above the middle"},
      {59, {any, bar(0, 0.1, -2.1, -2), bar(-1.96875, -1.8, -4.1, -4), bar(-4, -3.9, -6.1, -6)}, 0, 0, 1, true,
       "second open 1.6% up the first body"},
      {59, {any, bar(0, 0.1, -2.1, -2), bar(-1.875, -1.8, -4.1, -4), bar(-4, -3.9, -6.1, -6)}, 0, 0, 1, false,
       "second open 6.25% up"},
      {72, {any, bar(0, 2.2, -0.2, 2), any, bar(3.8, 3.9, 2, 2)}, 0, 0, 1, false, "closes equal"},
      {74, {any, bar(0, 0.1, -1.1, -1), bar(-0.5, -0.4, -1.6, -1.5), any, bar(-1.5, 0.1, -1.6, 0)}, 0, 0, 1, false,
       "last body exactly the span"},
      {74, {any, bar(0, 0.1, -1.1, -1), bar(-0.5, -0.4, -1.6, -1.5), any, bar(-1.5, 0.1, -1.6, up(0))}, 0, 0, 1,
       true, "one end beyond it"},
      {75, {any, bar(0, 1.1, -0.1, 1), bar(0.5, 1.6, 0.4, 1.5), any, bar(1.4, 1.6, -0.6, -0.5)}, 0, 0, 1, false,
       "short of the second close"},
      {76, {any, any, any, bar(-3.8, -2.6, -4, -4), any}, 0, 0, 1, true, "third close at its low"},
      {76, {any, any, any, bar(-3.8, -2.6, -4, up(-4)), any}, 0, 0, 1, false, "one ulp above"},
      {5, {any, any}, 0, 0, 1, true, "no logic of its own"},
  };
  for (const PredCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "pattern " << k.id << ": " << k.what);
    // One fresh CandleBits per window bar, so the predicate starts with nothing cached.
    std::vector<CandleBits> bits(k.w.size());
    PredicateView v;
    for (std::size_t i = 0; i < k.w.size(); ++i) v.w[i] = k.w[i];
    // v.bits refers to this vector, so features the predicate computes are cached in it.
    v.bits = bits;
    v.ema_trend = k.ema_t;
    v.range_prev = k.range_prev;
    v.body_prev = k.body_prev;
    // The result depends only on the bars, the three averages and whatever the predicate computes
    // itself.
    EXPECT_EQ(eval_lazy_predicate(static_cast<std::uint8_t>(k.id), v), k.want);
  }
}

TEST(CandlestickPredicates, HaramiOfADoji) {
  // Pattern 21 with a doji second bar: refused when the doji's high and low
  // both lie in the first body; the two features are cached on the way.
  const Bar w1 = bar(0.5, 0.7, -2.2, -2);
  for (bool inside : {true, false}) {
    // Inside: the high of -0.5 and the low of -1.5 both lie in w1's body, which runs from -2 to
    // 0.5. Outside: the high of 1 is above it.
    const Bar w2 = inside ? bar(-1, -0.5, -1.5, -1) : bar(-1, 1, -1.5, -1);
    std::vector<CandleBits> bits(3);
    // Marks the second bar as a doji, which sends pattern 21 to the extra features.
    bits[2].mandatory = class_bit(CandleClass::Doji);
    PredicateView v;
    v.w[1] = w1;
    v.w[2] = w2;
    v.bits = bits;
    EXPECT_EQ(eval_lazy_predicate(21, v), !inside);
    // Whether the doji is refused or not, features 5 and 8 end up cached in the second bar's bits.
    EXPECT_TRUE(bits[2].known(5) && bits[2].known(8));
    // The same bars with a regular second bar pass without the features.
    std::vector<CandleBits> plain(3);
    plain[2].mandatory = class_bit(CandleClass::WhiteShort);
    v.bits = plain;
    EXPECT_TRUE(eval_lazy_predicate(21, v));
    // No feature was computed for the regular second bar.
    EXPECT_EQ(plain[2].lazy_computed, 0);
  }
}

}  // namespace
