// The final predicate of every pattern: the tests on raw prices and candle
// averages that the bit masks cannot express. Patterns whose definition is
// complete in their masks answer true.
#include <cmath>

#include "candle_indicators/features.hpp"
#include "common/error.hpp"

namespace ovira::candle {

namespace {

// Does price x lie beyond the body of bar b by at least k * body?
bool beyond(double x, const Bar& b, double k) {
  if (x < b.bot) return b.bot - x >= k * b.body;
  if (x > b.top) return x - b.top >= k * b.body;
  return false;
}

// c lies within the body of b, ends included.
bool in_body(double c, const Bar& b) { return b.o < b.c ? (b.o <= c && c <= b.c) : (b.c <= c && c <= b.o); }

double shadows(const Bar& b) { return (b.bot - b.l) + (b.h - b.top); }

// Side by side white lines: two similar white bars after a gap (49 down, 52 up).
bool side_by_side(const Bar& w1, const Bar& w2, const Bar& w3, bool gap_up, double range_prev) {
  const double tol = 0.05 * range_prev;
  const bool gap = gap_up ? w3.l > w1.h : w1.l > w3.h;
  return !(w2.body > w1.body) && !(w3.body > w1.body) && gap && !(std::fabs(w2.c - w3.c) > tol) &&
         !(std::fabs(w2.o - w3.o) > tol);
}

bool doji_class(std::uint32_t mandatory) {
  const std::uint32_t dojis = class_bit(CandleClass::Doji) | class_bit(CandleClass::LongLeggedDoji) |
                              class_bit(CandleClass::DragonflyDoji) | class_bit(CandleClass::GravestoneDoji);
  return (mandatory & dojis) != 0;
}

constexpr double kShortShadow = 0.25000001;

// ---- one bar ----
bool one_bar(std::uint8_t id, const PredicateView& v) {
  const Bar& w1 = v.w[1];
  const double t = v.ema_trend;
  switch (id) {
    case 0: return !beyond(w1.l, w1, kShortShadow);
    case 1: return w1.body > 3.0 * v.body_prev;
    case 2: return !beyond(w1.h, w1, kShortShadow);
    case 3: return w1.body > 3.0 * v.body_prev;
    case 7: return w1.c > t && w1.o > t;
    case 8: return w1.l >= t;
    case 10: return t >= w1.h;
    case 11: return beyond(w1.l, w1, 3.0) && w1.o < t && w1.c < t;
    default: return true;  // 4, 5, 6, 9
  }
}

// ---- two bars ----
bool two_bars(std::uint8_t id, PredicateView& v) {
  const Bar& w1 = v.w[1];
  const Bar& w2 = v.w[2];
  const double t = v.ema_trend;
  switch (id) {
    case 16:
    case 23:
    case 34:
    case 35: return w2.c == w1.c;
    case 17:
    case 24: return w2.o == w1.o;
    case 21: {
      if (!(w1.l != w2.l)) return false;
      if (!doji_class(v.bits[2].mandatory)) return true;
      CandleBits& b = v.bits[2];
      b.store(static_cast<unsigned>(Feature::HighInBody), feature_value(5, w2, w1));
      b.store(static_cast<unsigned>(Feature::LowInBody), feature_value(8, w2, w1));
      return !(b.value(5) && b.value(8));
    }
    case 28: return t > w2.c;
    case 30: {
      const double p = body_percent(w2.c, w1.o, w1.c);
      return p <= 15.0 || std::isnan(p);
    }
    case 31: return !(w2.o > w1.c);
    case 36: return w1.l == w2.c;
    case 38: return w2.c > t;
    case 40: return w1.l < t && t < w1.o && w2.o < t;
    case 41: return w1.h > t && t > w1.o && w2.o > t;
    case 42: return w2.l == w1.l;
    case 43: return w2.h == w1.h;
    case 45: return beyond(w2.h, w2, 2.5);
    default: return true;
  }
}

// ---- three bars ----
bool three_bars(std::uint8_t id, const PredicateView& v) {
  const Bar& w1 = v.w[1];
  const Bar& w2 = v.w[2];
  const Bar& w3 = v.w[3];
  switch (id) {
    case 46: {
      const double s1 = shadows(w1);
      return shadows(w2) > s1 && shadows(w3) > s1;
    }
    case 49: return side_by_side(w1, w2, w3, false, v.range_prev);
    case 52: return side_by_side(w1, w2, w3, true, v.range_prev);
    case 54: return !(w3.body > w1.body);
    case 55:
    case 69:
    case 71: return in_body(w3.c, w1);
    case 56: return w1.c > w3.c;
    case 57:
    case 58: return body_percent(w3.c, w1.o, w1.c) < 50.0;
    case 59:
      return std::fabs(body_percent(w2.o, w1.o, w1.c)) <= 5.0 && std::fabs(body_percent(w3.o, w2.o, w2.c)) <= 5.0;
    case 60:
    case 61: return body_percent(w3.c, w1.o, w1.c) > 50.0;
    case 72:
    case 73: return w3.c > w1.c;
    default: return true;
  }
}

// ---- four bars ----
bool four_bars(std::uint8_t id, const PredicateView& v) {
  const Bar& w1 = v.w[1];
  const Bar& w2 = v.w[2];
  const Bar& w3 = v.w[3];
  const Bar& w4 = v.w[4];
  switch (id) {
    case 74:
    case 75: {
      // The last body covers the span from the first open to the second
      // close, and is not exactly that span.
      const double lo = std::fmin(w1.o, w2.c);
      const double hi = std::fmax(w1.o, w2.c);
      return w4.bot <= lo && w4.top >= hi && !(w4.bot == lo && w4.top == hi);
    }
    case 76: return w3.c == w3.l;
    default: return true;
  }
}

}  // namespace

bool eval_lazy_predicate(std::uint8_t id, PredicateView& v) {
  if (id >= kPatternCount) internal_failure("pattern id out of range");
  switch (kPatterns[id].bars) {
    case 1: return one_bar(id, v);
    case 2: return two_bars(id, v);
    case 3: return three_bars(id, v);
    default: return four_bars(id, v);
  }
}

}  // namespace ovira::candle
