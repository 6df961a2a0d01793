#pragma once
// Candle statistics: running averages of the range, the body and the close,
// the classification of every bar into CandleBits, and the five-bar window
// the pattern matcher reads.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>

#include "candle_indicators/candle_bits.hpp"
#include "candle_indicators/num.hpp"
#include "common/series.hpp"
#include "json/record.hpp"
#include "ring_buffer/fixed_mirror_buffer.hpp"

namespace ovira::candle {

inline constexpr std::size_t kWindow = 5;

// Which entry of EmaState::ema holds which average.
enum Average : std::size_t { kRangeAvg = 0, kBodyAvg = 1, kFastCloseAvg = 2, kSlowCloseAvg = 3 };

struct EmaState {
  // range (high - low, signed), body |open - close|, fast close, slow close
  std::array<double, 4> ema{};
  // row 0: alpha of each average; row 1: 1 - alpha. Fixed at warm-up.
  std::array<std::array<double, 4>, 2> multipliers{};
  double ema_line = 0.0;  // range average before the newest bar
  double ema_body = 0.0;  // body average before the newest bar

  bool operator==(const EmaState&) const = default;

  static constexpr json::Rules json_rules{"struct EmaState", /*array_form*/ false, json::Unknown::Refuse,
                                          json::Repeat::LastWins};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("ema", &EmaState::ema), json::field("multipliers", &EmaState::multipliers),
                           json::field("ema_line", &EmaState::ema_line),
                           json::field("ema_body", &EmaState::ema_body));
  }
};

using BarWindow = FixedMirrorBuffer<CandleBits, kWindow>;

struct PatternTest {
  // The last five bars' bits. The matcher caches lazy features in `view`
  // only; `ring` keeps the bits as they were pushed.
  BarWindow bars{};
  bool last_trend = false;

  bool operator==(const PatternTest&) const = default;

  static constexpr json::Rules json_rules{"struct PatternTest"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("bars", &PatternTest::bars),
                           json::field("last_trend", &PatternTest::last_trend));
  }
  // A window the matcher can read: full, index in range, and every bar with
  // exactly one class.
  std::string json_check() const;
};

struct State {
  EmaState ema_state{};
  PatternTest pattern_test{};

  bool operator==(const State&) const = default;

  // Builds the averages over bars 0..w-1 and classifies bars w..w+4.
  // Precondition (the caller's): w >= 1 and the four series hold at least
  // w + 5 bars.
  static State warm_up(Series open, Series high, Series low, Series close, std::uint64_t candle_period,
                       std::uint64_t trend_period, std::uint64_t signal_period, std::size_t w);

  // Takes in one bar: updates the averages and the trend, classifies the bar
  // and pushes its bits into the window.
  void push_bar(double open, double high, double low, double close, double previous_close);

  // The oldest-first window the matcher reads and caches features in.
  std::span<CandleBits> window() {
    const std::uint64_t n = pattern_test.bars.count < kWindow ? pattern_test.bars.count : kWindow;
    return {pattern_test.bars.view.data(), static_cast<std::size_t>(n)};
  }

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("ema_state", &State::ema_state),
                           json::field("pattern_test", &State::pattern_test));
  }

 private:
  void update_averages(double open, double high, double low, double close);
};

// A bar flag that the classification either decided or left to be evaluated
// by its definition.
enum class Decided : std::int8_t { No = -1, False = 0, True = 1 };

struct Classification {
  CandleClass cls;
  Decided white = Decided::No;
  Decided lower_long = Decided::No;
  Decided upper_long = Decided::No;
};

// The class of one bar, given RangeLarge and the body average before the bar.
Classification classify_candle(double open, double high, double low, double close, bool range_large,
                               double body_average);

// threshold(a) = a * 0.7 + a * (-0.005), the two products rounded apart.
inline double candle_threshold(double a) {
  const double p = a * 0.7;
  const double q = a * -0.005;
  return p + q;
}

// The shadow test: does price x lie beyond the body by at least k * body?
inline bool shadow_test(double x, double o, double c, double k) {
  // Plain comparisons on purpose: with a NaN operand T is the open and B the
  // close, and every later comparison involving NaN is false.
  const double t = c > o ? c : o;
  const double b = o < c ? o : c;
  const double kb = k * std::fabs(b - t);
  if (b > x) return std::fabs(x - b) >= kb;
  if (x > t) return std::fabs(x - t) >= kb;
  return false;
}

}  // namespace ovira::candle
