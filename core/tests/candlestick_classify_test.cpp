// Candle statistics: the classification of single bars, the bits of the
// per-bar step and the warm-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "candle_indicators/pattern_test.hpp"

namespace {

using namespace ovira::candle;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Short aliases for the three Decided values, used in the case table.
constexpr Decided N_ = Decided::No, F_ = Decided::False, T_ = Decided::True;

TEST(CandlestickClassify, EveryClassFromOneBar) {
  // Body average 1: a doji has a body of 0.03 at most, a long body exceeds 3,
  // the body threshold is 0.695.
  struct Case {
    double o, h, l, c;
    bool range_large;
    CandleClass want;
    Decided white, lower_long, upper_long;
  };
  // The same prices can classify differently with range_large flipped. A flat bar is a
  // FourPriceDoji when narrow but a plain Doji when wide, and {0, 1, -3, 1} is Unclassified when
  // wide but WhiteLongShadow when narrow.
  const Case cases[] = {
      {0, 1.2, -0.2, 1, false, CandleClass::WhiteShort, T_, F_, F_},
      {0, 1.2, -0.2, 1, true, CandleClass::WhiteNormal, T_, F_, F_},
      {0, 3.7, -0.2, 3.5, true, CandleClass::WhiteLong, T_, F_, F_},
      {0, 3.2, -0.2, 3, true, CandleClass::WhiteNormal, T_, F_, F_},  // body exactly 3x: not long
      {1, 1.2, -0.2, 0, false, CandleClass::BlackShort, F_, F_, F_},
      {1, 1.2, -0.2, 0, true, CandleClass::BlackNormal, F_, F_, F_},
      {3.5, 3.7, -0.2, 0, true, CandleClass::BlackLong, F_, F_, F_},
      {0, 0.3, -0.1, 0, false, CandleClass::Doji, N_, N_, N_},
      {0, 0, 0, 0, true, CandleClass::Doji, N_, N_, N_},  // wide range expected, none found
      {0, 1, -1, 0, true, CandleClass::LongLeggedDoji, N_, T_, T_},
      {0, 0, -1, 0.02, true, CandleClass::Doji, N_, N_, N_},  // top 0.02 above the high 0: no shape fits
      {0.01, 0.01, -1, 0, true, CandleClass::DragonflyDoji, N_, T_, F_},
      {0, 1, 0, 0.01, true, CandleClass::GravestoneDoji, N_, F_, T_},
      {0, 1, -0.2, 0, true, CandleClass::Doji, N_, N_, N_},  // body off the middle, no edge touched
      {0, 0, 0, 0, false, CandleClass::FourPriceDoji, N_, F_, F_},
      {0, 1, 0, 1, true, CandleClass::WhiteMarubozu, T_, N_, N_},
      {0, 1.2, 0, 1, true, CandleClass::WhiteOpeningMarubozu, T_, N_, F_},
      {0, 1, -0.2, 1, true, CandleClass::WhiteClosingMarubozu, T_, F_, N_},
      {1, 1, 0, 0, true, CandleClass::BlackMarubozu, F_, N_, N_},
      {1, 1, -0.2, 0, true, CandleClass::BlackOpeningMarubozu, F_, F_, N_},
      {1, 1.2, 0, 0, true, CandleClass::BlackClosingMarubozu, F_, N_, F_},
      {0, 1, -1, 1, false, CandleClass::WhiteLongShadow, T_, T_, N_},  // lower shadow equal to the body
      {0, 1, -1, 1, true, CandleClass::WhiteLongShadow, T_, T_, N_},   // wide, but the shadow is not 3x
      {1, 2, -0.1, 0, false, CandleClass::BlackLongShadow, F_, F_, T_},
      {0, 0.2, -1, 0.2, true, CandleClass::LongShadowSmallBody, T_, T_, N_},
      {0, 1, -3, 1, true, CandleClass::Unclassified, T_, T_, N_},
      {0, 1, -3, 1, false, CandleClass::WhiteLongShadow, T_, T_, N_},
  };
  for (const Case& k : cases) {
    // The last argument is the body average; 1.0 makes the thresholds in the comment above
    // absolute.
    const Classification r = classify_candle(k.o, k.h, k.l, k.c, k.range_large, 1.0);
    SCOPED_TRACE(testing::Message() << k.o << " " << k.h << " " << k.l << " " << k.c << " wide " << k.range_large);
    EXPECT_EQ(r.cls, k.want);
    EXPECT_EQ(r.white, k.white);
    EXPECT_EQ(r.lower_long, k.lower_long);
    EXPECT_EQ(r.upper_long, k.upper_long);
  }
}

TEST(CandlestickClassify, ShadowTestAndThreshold) {
  // The shadow runs from the first argument to the nearer body edge and counts as long when it is
  // at least the factor times the body. Equality passes, as in the first two true cases.
  EXPECT_TRUE(shadow_test(-1, 0, 1, 1.0));    // lower shadow 1 = body
  EXPECT_FALSE(shadow_test(-0.9, 0, 1, 1.0));
  EXPECT_TRUE(shadow_test(4, 1, 0, 3.0));     // upper shadow 3 = 3 x body
  EXPECT_FALSE(shadow_test(0.5, 0, 1, 1.0));  // inside the body
  EXPECT_FALSE(shadow_test(NaN, 0, 1, 1.0));
  // The two products are rounded apart: not the same as a single factor.
  EXPECT_EQ(candle_threshold(1.5), 1.0424999999999998);
  EXPECT_NE(candle_threshold(1.5), 1.5 * 0.695);
}

// A state with the given averages and a full window of plain bars.
State state_with(double range_avg, double body_avg, double fast, double slow, bool trend) {
  State s;
  // The averages are range, body, fast close and slow close. Row 0 of the multipliers weights the
  // new value and row 1 weights the old average.
  s.ema_state.ema = {range_avg, body_avg, fast, slow};
  s.ema_state.multipliers = {{{0.5, 0.5, 0.5, 0.25}, {0.5, 0.5, 0.5, 0.75}}};
  s.pattern_test.last_trend = trend;
  return s;
}

// Each push appends one CandleBits. Its mandatory word holds the class bit plus flags. Bits 13 and
// 14 of lazy_computed mark which shadow tests the step already settled, and lazy_value stays 0 in
// every case.
TEST(CandlestickClassify, BitsOfThePerBarStep) {
  struct Case {
    const char* what;
    State state;
    double o, h, l, c, prev;
    std::uint32_t mandatory;
    std::uint16_t lazy_computed;
  };
  using F = std::uint32_t;
  const F cnl = flag::CloseNotLower, wh = flag::White, tr = flag::TrendUp, rl = flag::RangeLarge,
          lss = flag::LowerShadowShort, uss = flag::UpperShadowShort, bl = flag::BodyLarge;
  const std::uint16_t both = 0x6000;
  // Trace of the fourth case: fast becomes 0.5·4.8 + 0.5·6 = 5.4 and slow becomes 0.75·5 + 0.25·6
  // = 5.25. Fast now exceeds slow, so TrendUp is set even though fast was below slow before the
  // bar. In the "equal averages" case both stay 5, and the trend is carried over from last_trend.
  const Case cases[] = {
      {"flat bar after ranged bars", state_with(1.4, 1, 5, 5, false), 5, 5, 5, 5, 5,
       class_bit(CandleClass::FourPriceDoji) | cnl | lss | uss, both},
      {"flat bar after flat bars: wide by a zero threshold", state_with(0, 0, 5, 5, false), 5, 5, 5, 5, 5,
       class_bit(CandleClass::Doji) | cnl | rl | lss | uss | bl, both},
      {"previous close above: CloseNotLower clear", state_with(1.4, 1, 5, 5, false), 5, 5, 5, 5, 5.25,
       class_bit(CandleClass::FourPriceDoji) | lss | uss, both},
      {"white normal, trend turns up", state_with(1.4, 1, 4.8, 5, false), 5, 6.2, 4.8, 6, 5,
       class_bit(CandleClass::WhiteNormal) | cnl | wh | tr | rl | lss | uss | bl, both},
      // A zero body makes any shadow "long": nothing preset.
      {"equal averages keep the trend", state_with(1.4, 1, 5, 5, true), 5, 5.2, 4.8, 5, 5,
       class_bit(CandleClass::Doji) | cnl | tr, 0},
      {"range exactly at the rounded threshold", state_with(1.5, 1, 5, 5, false), 0, 1.0424999999999998, 0, 1, 0,
       class_bit(CandleClass::WhiteOpeningMarubozu) | cnl | wh | rl | lss | uss | bl, both},
      {"dragonfly doji: lower long by shape", state_with(1.4, 1, 5, 5, false), 5, 5, 3.8, 5, 5,
       class_bit(CandleClass::DragonflyDoji) | cnl | rl | uss, 0x4000},
      {"long lower shadow: only 14 preset", state_with(1.4, 1, 5, 5, false), 5, 5.9, 3, 5.5, 5,
       class_bit(CandleClass::LongShadowSmallBody) | cnl | wh | tr | rl | uss, 0x4000},
      // Every comparison with the NaN body fails: a regular black bar.
      {"NaN close: CloseNotLower set, White clear", state_with(1.4, 1, 5, 5, true), 5, 5.5, 4.5, NaN, 5,
       class_bit(CandleClass::BlackNormal) | cnl | tr | rl | lss | uss, both},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    State s = k.state;
    s.push_bar(k.o, k.h, k.l, k.c, k.prev);
    ASSERT_EQ(s.pattern_test.bars.count, 1u);
    const CandleBits b = s.pattern_test.bars.view[0];
    EXPECT_EQ(b.mandatory, k.mandatory) << std::hex << b.mandatory;
    EXPECT_EQ(b.lazy_computed, k.lazy_computed);
    EXPECT_EQ(b.lazy_value, 0);
    // The view and the ring must hold the same bits for the first bar.
    EXPECT_EQ(b, s.pattern_test.bars.ring[0]);
  }
}

TEST(CandlestickClassify, AveragesStepWithOneFusedMultiplyAdd) {
  State s = state_with(1.4, 1, 5, 5, false);
  // 0.30000000000000004 is the double result of 1 − 0.7, so each new and old weight pair is
  // complementary as computed in floating point.
  s.ema_state.multipliers = {{{0.1, 0.1, 0.3, 0.7}, {0.9, 0.9, 0.7, 0.30000000000000004}}};
  const double o = 5.1, h = 4.7, l = 5.3, c = 4.9;  // high below low
  s.push_bar(o, h, l, c, 5);
  const auto& e = s.ema_state;
  // ema_line and ema_body keep the averages from before this bar; the range test below compares
  // against these, not the updated ones.
  EXPECT_EQ(e.ema_line, 1.4);
  EXPECT_EQ(e.ema_body, 1.0);
  // The range average takes the signed h − l, so a high below the low pulls it down.
  EXPECT_EQ(e.ema[0], std::fma(1.4, 0.9, (h - l) * 0.1));  // signed range
  EXPECT_LT(e.ema[0], 1.4);
  EXPECT_EQ(e.ema[1], std::fma(1.0, 0.9, std::fabs(o - c) * 0.1));
  EXPECT_EQ(e.ema[2], std::fma(5.0, 0.7, c * 0.3));
  EXPECT_EQ(e.ema[3], std::fma(5.0, 0.30000000000000004, c * 0.7));
  // |h - l| = 0.6 is compared, not -0.6.
  EXPECT_FALSE(s.pattern_test.bars.view[0].mandatory & flag::RangeLarge);
  State t = state_with(0.5, 1, 5, 5, false);
  t.push_bar(o, h, l, c, 5);
  EXPECT_TRUE(t.pattern_test.bars.view[0].mandatory & flag::RangeLarge);
}

TEST(CandlestickClassify, WarmUp) {
  std::vector<double> o, h, l, c;
  for (int i = 0; i < 12; ++i) {
    // Colours alternate: odd bars close above their open, even bars below.
    const double x = 10.0 + 0.5 * i * (i % 3 == 0 ? -1 : 1);
    o.push_back(x);
    c.push_back(x + (i % 2 ? 0.75 : -0.5));
    h.push_back(x + 1);
    l.push_back(x - 1.25);
  }
  const std::size_t w = 4;
  // The expected multipliers follow; each old-value weight is 1 minus the new-value weight, as
  // m[1][2] shows.
  const State s = State::warm_up(o, h, l, c, 3, 2, 5, w);
  const auto& m = s.ema_state.multipliers;
  EXPECT_EQ(m[0][0], 2.0 / 4.0);
  EXPECT_EQ(m[0][1], 2.0 / 4.0);
  EXPECT_EQ(m[0][2], 2.0 / 3.0);
  EXPECT_EQ(m[0][3], 2.0 / 8.0);
  EXPECT_EQ(m[1][2], 1.0 - 2.0 / 3.0);

  // The same by hand: seed from bar 0, averages only up to bar w - 1, then
  // five classified bars.
  State r;
  r.ema_state.multipliers = m;
  r.ema_state.ema = {h[0] - l[0], std::fabs(o[0] - c[0]), c[0], c[0]};
  for (std::size_t i = 1; i < w; ++i)
    for (std::size_t k = 0; k < 4; ++k) {
      const double x[4] = {h[i] - l[i], std::fabs(o[i] - c[i]), c[i], c[i]};
      // The averages use the same fused step as push_bar, so the hand-built state can compare
      // equal bit for bit.
      r.ema_state.ema[k] = std::fma(r.ema_state.ema[k], m[1][k], x[k] * m[0][k]);
    }
  // Bars from w on are classified against the previous bar's close.
  for (std::size_t i = w; i < w + 5; ++i) r.push_bar(o[i], h[i], l[i], c[i], c[i - 1]);
  // Whole-state equality: warm_up must reproduce the multipliers, averages, trend and ring
  // exactly.
  EXPECT_EQ(s, r);
  EXPECT_EQ(s.pattern_test.bars.count, 5u);
  EXPECT_EQ(s.pattern_test.bars.index, 0u);
}

}  // namespace
