// Candle statistics, bar classification and the warm-up.
#include "candle_indicators/pattern_test.hpp"

#include <cmath>

#include "common/count.hpp"
#include "common/error.hpp"

namespace ovira::candle {

namespace {

// Decided::No marks a value that classify left open; push_bar works such values out from the
// prices.
Decided decided(bool v) { return v ? Decided::True : Decided::False; }

// The long-shadow step: a shadow at least as long as the body.
void long_shadow(Classification& k, double o, double h, double l, double c, bool range_large, double body,
                 double body_average) {
  // Only a large range can yield Unclassified. That happens when the body reaches candle_threshold
  // of the body average, and the matcher ends no pattern on such a bar.
  if (range_large && (shadow_test(l, o, c, 3.0) || shadow_test(h, o, c, 3.0))) {
    k.cls = body >= candle_threshold(body_average) ? CandleClass::Unclassified : CandleClass::LongShadowSmallBody;
    return;
  }
  if (k.white == Decided::No) k.white = decided(c > o);
  k.cls = k.white == Decided::True ? CandleClass::WhiteLongShadow : CandleClass::BlackLongShadow;
}

// The classification, inlined into the per-bar step.
inline Classification classify(double o, double h, double l, double c, bool range_large, double body_average) {
  // Every path returns k with cls set. Any of white, upper_long and lower_long that is left at its
  // default is derived later by push_bar.
  Classification k{CandleClass::Doji};
  const double body = std::fabs(o - c);
  const double top = max_num(o, c);  // a NaN operand is passed over
  const double bottom = min_num(o, c);
  const double up = h - top;
  const double lo = bottom - l;

  // Doji branch: the body is at most 3% of the body average. With an average of 2.0, that is a
  // body up to 0.06. With an average of 0, only a zero body qualifies.
  if (0.03 * body_average >= body) {
    auto dragonfly = [&] {
      k.cls = CandleClass::DragonflyDoji;
      k.upper_long = Decided::False;
      k.lower_long = Decided::True;
    };
    auto gravestone = [&] {
      k.cls = CandleClass::GravestoneDoji;
      k.upper_long = Decided::True;
      k.lower_long = Decided::False;
    };
    if (range_large) {
      // A zero range would make the division in pos divide by zero.
      if (h - l == 0.0) {
        k.cls = CandleClass::Doji;
      } else if (top == h) {
        dragonfly();
      } else if (bottom == l) {
        gravestone();
      } else {
        // pos is the body's midpoint within the range, in percent from the low. With l=0, h=10 and
        // the body at 5, pos is 50, which gives LongLeggedDoji.
        const double pos = ((top + bottom) * 0.5 - l) / (h - l) * 100.0;
        if (45.0 < pos && pos < 55.0) {
          k.cls = CandleClass::LongLeggedDoji;
          k.upper_long = Decided::True;
          k.lower_long = Decided::True;
        } else if (pos == 100.0) {
          dragonfly();
        } else if (pos == 0.0) {
          gravestone();
        } else {
          k.cls = CandleClass::Doji;
        }
      }
    } else if (up == 0.0 && lo == 0.0) {
      k.cls = CandleClass::FourPriceDoji;
      k.upper_long = Decided::False;
      k.lower_long = Decided::False;
    } else {
      k.cls = CandleClass::Doji;
    }
    return k;
  }

  // Past the doji test, white is always decided here.
  k.white = decided(c > o);
  const bool white = k.white == Decided::True;
  if (up == 0.0 && lo == 0.0) {
    k.cls = white ? CandleClass::WhiteMarubozu : CandleClass::BlackMarubozu;
    return k;
  }
  // With no upper shadow only the lower one is tested. A white bar then closes at its high and a
  // black one opens at it, which chooses Closing versus Opening marubozu.
  if (up == 0.0) {
    k.lower_long = decided(shadow_test(l, o, c, 1.0));
    if (k.lower_long == Decided::True)
      long_shadow(k, o, h, l, c, range_large, body, body_average);
    else
      k.cls = white ? CandleClass::WhiteClosingMarubozu : CandleClass::BlackOpeningMarubozu;
    return k;
  }
  if (lo == 0.0) {
    k.upper_long = decided(shadow_test(h, o, c, 1.0));
    if (k.upper_long == Decided::True)
      long_shadow(k, o, h, l, c, range_large, body, body_average);
    else
      k.cls = white ? CandleClass::WhiteOpeningMarubozu : CandleClass::BlackClosingMarubozu;
    return k;
  }
  k.lower_long = decided(shadow_test(l, o, c, 1.0));
  // The upper shadow is tested only when the lower one is short. When the lower one is long,
  // upper_long stays open for push_bar.
  if (k.lower_long == Decided::False) k.upper_long = decided(shadow_test(h, o, c, 1.0));
  if (k.lower_long == Decided::True || k.upper_long == Decided::True) {
    long_shadow(k, o, h, l, c, range_large, body, body_average);
    return k;
  }
  // A small range gives a short bar and a body over three body averages a long one. Anything else
  // is normal.
  if (!range_large)
    k.cls = white ? CandleClass::WhiteShort : CandleClass::BlackShort;
  else if (body > 3.0 * body_average)
    k.cls = white ? CandleClass::WhiteLong : CandleClass::BlackLong;
  else
    k.cls = white ? CandleClass::WhiteNormal : CandleClass::BlackNormal;
  return k;
}

}  // namespace

Classification classify_candle(double o, double h, double l, double c, bool range_large, double body_average) {
  return classify(o, h, l, c, range_large, body_average);
}

void State::update_averages(double o, double h, double l, double c) {
  EmaState& e = ema_state;
  // The four inputs follow the order in which warm_up seeds ema: range, body, then the close twice
  // for the two close averages.
  const std::array<double, 4> x{h - l, std::fabs(o - c), c, c};
  for (std::size_t i = 0; i < 4; ++i) {
    const double add = x[i] * e.multipliers[0][i];
    // ema*(1-a) + x*a in one fma. With a=0.2, ema=10 and x=20, the result is 12.
    e.ema[i] = std::fma(e.ema[i], e.multipliers[1][i], add);
  }
}

void State::push_bar(double o, double h, double l, double c, double previous_close) {
  EmaState& e = ema_state;
  // The averages from before this bar are kept, so this bar's thresholds and the predicates'
  // range_prev/body_prev compare it only with earlier bars.
  e.ema_line = e.ema[kRangeAvg];
  e.ema_body = e.ema[kBodyAvg];
  update_averages(o, h, l, c);

  // When the fast and slow averages are equal, the previous trend stands.
  bool& trend = pattern_test.last_trend;
  if (e.ema[kFastCloseAvg] > e.ema[kSlowCloseAvg])
    trend = true;
  else if (e.ema[kFastCloseAvg] < e.ema[kSlowCloseAvg])
    trend = false;

  const bool range_large = candle_threshold(e.ema_line) <= std::fabs(h - l);
  const bool body_large = candle_threshold(e.ema_body) <= std::fabs(c - o);

  const Classification k = classify(o, h, l, c, range_large, e.ema_body);
  const bool white = k.white == Decided::No ? c > o : k.white == Decided::True;
  const bool lower_long = k.lower_long == Decided::No ? shadow_test(l, o, c, 1.0) : k.lower_long == Decided::True;
  const bool upper_long = k.upper_long == Decided::No ? shadow_test(h, o, c, 1.0) : k.upper_long == Decided::True;

  CandleBits bits;
  bits.mandatory = class_bit(k.cls);
  // Written as !(previous_close > c), so an equal close or a NaN also sets CloseNotLower.
  if (!(previous_close > c)) bits.mandatory |= flag::CloseNotLower;
  if (white) bits.mandatory |= flag::White;
  if (trend) bits.mandatory |= flag::TrendUp;
  if (range_large) bits.mandatory |= flag::RangeLarge;
  if (!lower_long) bits.mandatory |= flag::LowerShadowShort;
  if (!upper_long) bits.mandatory |= flag::UpperShadowShort;
  if (body_large) bits.mandatory |= flag::BodyLarge;
  // A shadow shorter than the body is certainly shorter than twice the body:
  // record the two long-shadow features as known and false right away.
  if (!lower_long) bits.lazy_computed |= feature_bit(Feature::LongLowerShadow);
  if (!upper_long) bits.lazy_computed |= feature_bit(Feature::LongUpperShadow);
  // lazy_value is never written here, so only the two features marked known read as false.
  pattern_test.bars.push(bits);
}

State State::warm_up(Series open, Series high, Series low, Series close, std::uint64_t candle_period,
                     std::uint64_t trend_period, std::uint64_t signal_period, std::size_t w) {
  OVIRA_CHECK(w >= 1);
  // Each series must hold w warm-up bars plus kWindow pushed bars. Bar w-1 supplies the first
  // pushed bar's previous close.
  OVIRA_CHECK(open.size() >= w + kWindow && high.size() >= w + kWindow && low.size() >= w + kWindow &&
              close.size() >= w + kWindow);
  State s;
  EmaState& e = s.ema_state;
  // Each multiplier is 2/(period+1): a period of 9 gives 0.2.
  const double ac = 2.0 / (static_cast<double>(candle_period) + 1.0);
  const double at = 2.0 / (static_cast<double>(trend_period) + 1.0);
  const double ats = 2.0 / (static_cast<double>(sat_add(trend_period, signal_period)) + 1.0);
  e.multipliers[0] = {ac, ac, at, ats};
  e.multipliers[1] = {1.0 - ac, 1.0 - ac, 1.0 - at, 1.0 - ats};

  // Bar 0 seeds every average. Bars 1..w-1 only move the averages, so with w=1 the loop is
  // skipped.
  e.ema = {high[0] - low[0], std::fabs(open[0] - close[0]), close[0], close[0]};
  e.ema_line = e.ema[kRangeAvg];
  e.ema_body = e.ema[kBodyAvg];
  for (std::size_t i = 1; i < w; ++i) {
    // These keep the same before-this-bar meaning that push_bar gives them.
    e.ema_line = e.ema[kRangeAvg];
    e.ema_body = e.ema[kBodyAvg];
    s.update_averages(open[i], high[i], low[i], close[i]);
  }
  for (std::size_t i = w; i < w + kWindow; ++i) s.push_bar(open[i], high[i], low[i], close[i], close[i - 1]);
  return s;
}

std::string PatternTest::json_check() const {
  // An empty string means the state is consistent. Otherwise the first problem found is returned.
  if (bars.count != kWindow)
    return "`count` is " + std::to_string(bars.count) + ", expected a full window of " + std::to_string(kWindow);
  if (bars.index >= kWindow)
    return "`index` is " + std::to_string(bars.index) + ", expected below " + std::to_string(kWindow);
  auto one_class = [](std::uint32_t m) {
    const std::uint32_t c = m & kClassBits;
    // c & (c-1) clears the lowest set bit, so it is zero only for exactly one class bit. For
    // example, 0b0100 & 0b0011 is 0.
    return c != 0 && (c & (c - 1)) == 0 && (m & kUnusedBits) == 0;
  };
  for (std::size_t k = 0; k < kWindow; ++k) {
    if (!one_class(bars.ring[k].mandatory))
      return "`ring` item " + std::to_string(k) + " has no single candle class";
  }
  for (std::size_t k = 0; k < kWindow; ++k) {
    if (!one_class(bars.view[k].mandatory))
      return "`view` item " + std::to_string(k) + " has no single candle class";
  }
  // The view is the ring read from its oldest slot (the next one written).
  for (std::size_t k = 0; k < kWindow; ++k) {
    // With index 2, view[0] must equal ring[2] and view[1] ring[3], wrapping at kWindow.
    if (bars.view[k].mandatory != bars.ring[(bars.index + k) % kWindow].mandatory)
      return "`view` item " + std::to_string(k) + " does not match `ring`";
  }
  return {};
}

}  // namespace ovira::candle
