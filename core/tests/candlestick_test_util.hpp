#pragma once
// Shared helpers of the candlestick tests: hand-made series and a random
// series with the shapes the patterns look for.
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "candle_indicators/candlestick.hpp"
#include "common/series.hpp"

namespace cdl_test {

// Options of the hand-made cases: candle period 10 above 3 + 2, so f = 10 and
// the first entry is bar 14.
inline constexpr std::array<double, 3> kOpts{10.0, 3.0, 2.0};

struct Bars {
  std::vector<double> o, h, l, c;
  void add(double open, double high, double low, double close) {
    o.push_back(open);
    h.push_back(high);
    l.push_back(low);
    c.push_back(close);
  }
  std::size_t size() const { return o.size(); }
  // Bars [from, to) as four series.
  std::array<ovira::Series, 4> part(std::size_t from, std::size_t to) const {
    return {ovira::Series(o).subspan(from, to - from), ovira::Series(h).subspan(from, to - from),
            ovira::Series(l).subspan(from, to - from), ovira::Series(c).subspan(from, to - from)};
  }
  std::array<ovira::Series, 4> all() const { return part(0, size()); }
};

// Twenty steady bars, each opening at the previous close with a body of 1 and
// shadows of 0.2, rising (trend up) or falling (trend down). Afterwards the
// range average is 1.4 and the body average 1, so a range of about 0.98 or
// more counts as large, a body of 0.7 or more as large, and a body of 0.03 or
// less as a doji.
inline Bars prelude(bool up) {
  Bars b;
  for (int i = 0; i < 20; ++i) {
    const double x = up ? 100.0 + i : 100.0 - i;
    if (up)
      b.add(x, x + 1.2, x - 0.2, x + 1.0);
    else
      b.add(x, x + 0.2, x - 1.2, x - 1.0);
  }
  return b;
}

// Appends bars given as open, high, low, close relative to the last close.
inline void add_relative(Bars& b, const std::vector<std::array<double, 4>>& rel) {
  const double ref = b.c.back();
  for (const auto& r : rel) b.add(ref + r[0], ref + r[1], ref + r[2], ref + r[3]);
}

// A random walk on a grid of quarters with dojis, marubozus, long shadows,
// gaps and repeated prices, so that every kind of pattern test gets exercised
// (exact equalities included).
inline Bars random_bars(std::uint64_t seed, std::size_t n) {
  std::mt19937_64 rng(seed);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<std::uint64_t>(hi - lo + 1)); };
  Bars b;
  double close = 100.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double q = 0.25;
    double open = close + q * pick(-2, 2);
    if (pick(0, 9) == 0) open = close + q * pick(-12, 12);  // a gap
    double cl = open + q * pick(-10, 10);
    const int shape = pick(0, 9);
    if (shape == 0) cl = open;  // doji
    const double top = open > cl ? open : cl, bot = open > cl ? cl : open;
    double hi = top + q * pick(0, 3), lo = bot - q * pick(0, 3);
    if (shape == 1) hi = top;                 // no upper shadow
    if (shape == 2) lo = bot;                 // no lower shadow
    if (shape == 3) lo = bot - q * pick(4, 16);  // long lower shadow
    if (shape == 4) hi = top + q * pick(4, 16);  // long upper shadow
    b.add(open, hi, lo, cl);
    close = cl;
  }
  return b;
}

// The entries as plain lists (empty for no pattern).
inline std::vector<std::vector<std::uint8_t>> lists(const ovira::candlestick::Detections& d) {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t i = 0; i < d.size(); ++i) out.emplace_back(d[i].begin(), d[i].end());
  return out;
}

}  // namespace cdl_test
