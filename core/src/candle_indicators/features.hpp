#pragma once
// Lazy features of a bar and the final predicates of the patterns. Both read
// raw prices; features are cached in the bar's CandleBits.
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "candle_indicators/candle_bits.hpp"
#include "candle_indicators/catalogue.hpp"

namespace ovira::candle {

// The four prices of one bar with its body edges. top/bottom pass over a NaN
// operand (if exactly one of open and close is NaN the other stands for both).
struct Bar {
  double o = 0.0, h = 0.0, l = 0.0, c = 0.0;
  double top = 0.0, bot = 0.0, body = 0.0;

  static Bar of(double o, double h, double l, double c) {
    return {o, h, l, c, std::fmax(o, c), std::fmin(o, c), std::fabs(o - c)};
  }
};

// Feature k (0..15) of bar C against the bar P before it, by its definition.
bool feature_value(unsigned k, const Bar& c, const Bar& p);

// Makes every feature of `need` known in `bits` (the cache of bar C), using
// the strategy's shortcuts first. Known features are never recomputed.
void make_known(CandleBits& bits, std::uint16_t need, Strategy strategy, const Bar& c, const Bar& p);

// The position of x within the body of a bar with open o and close c, in
// percent of the body from its bottom.
double body_percent(double x, double o, double c);

// What a final predicate sees: the prices of w0..wn, their window entries
// (predicate 21 may add features to w2's cache) and the candle averages.
struct PredicateView {
  std::array<Bar, kMaxBars + 1> w{};  // w[0] = w0 .. w[n] = newest
  std::span<CandleBits> bits;         // the window entries of w0..wn
  double ema_trend = 0.0;             // fast close average, newest bar included
  double range_prev = 0.0;            // range average before the newest bar
  double body_prev = 0.0;             // body average before the newest bar
};

// The final test of pattern `id`, run after its bit and feature tests passed.
bool eval_lazy_predicate(std::uint8_t id, PredicateView& v);

}  // namespace ovira::candle
