// Lazy features, the feature cache and body_percent.
#include "candle_indicators/features.hpp"

#include <cmath>
#include <initializer_list>

#include "common/error.hpp"

namespace ovira::candle {

namespace {
inline bool within(double lo, double x, double hi) { return lo <= x && x <= hi; }
}  // namespace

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
      return c.top >= p.top && c.bot <= p.bot && (c.top > p.top || c.bot < p.bot);
    case Feature::PrevHighInBody: return within(c.bot, p.h, c.top);
    case Feature::PrevLowInBody: return within(c.bot, p.l, c.top);
    case Feature::LongLowerShadow: return c.bot - c.l >= c.body + c.body;
    case Feature::LongUpperShadow: return c.h - c.top >= c.body + c.body;
    case Feature::LongerBody: return c.body > p.body;
  }
  internal_failure("feature number out of range");
}

void make_known(CandleBits& bits, std::uint16_t need, Strategy strategy, const Bar& c, const Bar& p) {
  if ((bits.lazy_computed & need) == need) return;
  auto compute = [&](unsigned k) { bits.store(k, feature_value(k, c, p)); };
  auto fixed = [&](unsigned first, std::initializer_list<int> values) {
    unsigned k = first;
    for (int v : values) bits.store(k++, v != 0);
  };

  if (strategy == Strategy::Full && !bits.known(10)) {
    // Everything that compares C with P in one go.
    for (unsigned k = 0; k <= 12; ++k) compute(k);
    if (bits.value(10)) bits.store(15, true);
  } else if (strategy == Strategy::Gap && !bits.known(1)) {
    // Gapping bars settle most position features without arithmetic.
    if (c.l > p.h) {
      fixed(0, {1, 0, 1, 0, 1, 0, 0, 1, 0, 0});
    } else if (c.h < p.l) {
      fixed(0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    } else {
      if (c.bot > p.top) {
        fixed(0, {1, 0, 1, 0, 1, 0});
      } else if (p.bot > c.top) {
        fixed(0, {0, 0, 0, 0});
        fixed(7, {0, 0});
      } else {
        for (unsigned k = 0; k <= 3; ++k) compute(k);
      }
      compute(6);
      compute(9);
    }
  }

  const std::uint16_t open = static_cast<std::uint16_t>(need & ~bits.lazy_computed);
  auto asks = [&](std::initializer_list<Feature> fs) {
    for (Feature f : fs)
      if (open & feature_bit(f)) return true;
    return false;
  };
  if (asks({Feature::LongLowerShadow, Feature::LongUpperShadow})) {
    compute(13);
    compute(14);
  }
  if (asks({Feature::LongerBody})) compute(15);
  if (asks({Feature::OpenAboveMid, Feature::OpenInBody})) {
    compute(0);
    compute(1);
  }
  if (asks({Feature::CloseAboveMid, Feature::CloseInBody})) {
    compute(2);
    compute(3);
  }
  if (asks({Feature::LowInRange})) compute(9);
  if (asks({Feature::HighInRange})) compute(6);

  for (unsigned k = 0; k < 16; ++k)
    if ((need >> k) & 1u) compute(k);  // no-op for the known ones
}

double body_percent(double x, double o, double c) {
  constexpr double kEps = 2.220446049250313e-16;  // 2^-52
  const double lo = std::fmin(o, c);
  const double hi = std::fmax(o, c);
  const double span = hi - lo;
  if (std::fabs(span) < kEps) {
    if (std::fabs(x - o) < kEps) return 50.0;
    const double d = std::fmax(std::fabs(o), 1e-10);
    if (o > x) return (o - x) / d * -100.0;
    return (x - o) / d * 100.0 + 100.0;
  }
  return (x - lo) / span * 100.0;
}

}  // namespace ovira::candle
