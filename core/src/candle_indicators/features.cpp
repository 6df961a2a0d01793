// Lazy features, the feature cache and body_percent.
#include "candle_indicators/features.hpp"

#include <cmath>

#include "common/error.hpp"

namespace ovira::candle {

namespace {
// Both ends are inclusive, and a NaN operand makes either comparison false, so the result is
// false.
inline bool within(double lo, double x, double hi) { return lo <= x && x <= hi; }
}  // namespace

// mid is the midpoint of P's body. Each case must give the same result as bit k of feature_word,
// since make_known may fill the cache from either. A NaN price makes its comparison false.
bool feature_value(unsigned k, const Bar& c, const Bar& p) {
  const double mid = (p.bot + p.top) * 0.5;
  switch (static_cast<Feature>(k)) {
    case Feature::OpenAboveMid: return c.o > mid;
    case Feature::OpenInBody: return within(p.bot, c.o, p.top);
    case Feature::CloseAboveMid: return c.c > mid;
    case Feature::CloseInBody: return within(p.bot, c.c, p.top);
    case Feature::HighAboveMid: return c.h > mid;
    case Feature::HighInBody: return within(p.bot, c.h, p.top);
    case Feature::HighInRange: return within(p.l, c.h, p.h);
    case Feature::LowAboveMid: return c.l > mid;
    case Feature::LowInBody: return within(p.bot, c.l, p.top);
    case Feature::LowInRange: return within(p.l, c.l, p.h);
    case Feature::EngulfsBody:
      // C's body must cover P's and be strictly wider on at least one edge. With P's body 10..12,
      // C's body 10..13 engulfs, but C's body 10..12 does not.
      return c.top >= p.top && c.bot <= p.bot && (c.top > p.top || c.bot < p.bot);
    case Feature::PrevHighInBody: return within(c.bot, p.h, c.top);
    case Feature::PrevLowInBody: return within(c.bot, p.l, c.top);
    // A zero body needs no shadow at all: 0 >= 0 holds.
    case Feature::LongLowerShadow: return c.bot - c.l >= c.body + c.body;
    case Feature::LongUpperShadow: return c.h - c.top >= c.body + c.body;
    case Feature::LongerBody: return c.body > p.body;
  }
  internal_failure("feature number out of range");
}

// With o=10, c=12 and x=11 the result is (11-10)/2*100 = 50.
double body_percent(double x, double o, double c) {
  constexpr double kEps = 2.220446049250313e-16;  // 2^-52
  const double lo = min_num(o, c);
  const double hi = max_num(o, c);
  const double span = hi - lo;
  // A flat body has no span, so x is measured against the open price instead: 50 at the open, a
  // negative percent of |o| below it, and above 100 over it. With o=c=100, x=99 gives -1 and x=101
  // gives 101.
  if (std::fabs(span) < kEps) {
    if (std::fabs(x - o) < kEps) return 50.0;
    // A 1e-10 floor keeps an open of 0 from dividing by zero.
    const double d = std::fmax(std::fabs(o), 1e-10);
    if (o > x) return (o - x) / d * -100.0;
    return (x - o) / d * 100.0 + 100.0;
  }
  return (x - lo) / span * 100.0;
}

}  // namespace ovira::candle
