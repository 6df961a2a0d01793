#pragma once
// The candlestick detector: patterns over a whole open/high/low/close input,
// and the state that continues the detection over later bars.
//
//   auto r = candlestick::detect_patterns(o, h, l, c, options, filter);
//   r->patterns[i]   -> ids found on input bar first_output(options) + i
//                       (an empty span: no pattern on that bar)
//   r->state.batch(o2, h2, l2, c2, filter)  -> one entry per new bar
//   json::write(r->state) / json::read<candlestick::IndicatorState>(text)
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "candle_indicators/candle_bits.hpp"
#include "candle_indicators/catalogue.hpp"
#include "candle_indicators/pattern_test.hpp"
#include "common/error.hpp"
#include "common/series.hpp"
#include "json/record.hpp"

namespace ovira::candlestick {

// candle_period, trend_period, trend_signal_period
inline constexpr std::size_t kOptions = 3;
inline constexpr std::array<double, kOptions> kDefaultOptions{14.0, 20.0, 9.0};
// Bars of each series the state keeps for the next call.
inline constexpr std::size_t kKeptBars = candle::kWindow;

// The patterns found on a run of bars, flat: bar i's ids (in the order the
// matcher found them) are ids[offsets[i] .. offsets[i + 1]); an empty run
// means no pattern on that bar.
struct Detections {
  std::vector<std::size_t> offsets{0};
  std::vector<std::uint8_t> ids;

  std::size_t size() const { return offsets.size() - 1; }
  std::span<const std::uint8_t> operator[](std::size_t i) const {
    return {ids.data() + offsets[i], offsets[i + 1] - offsets[i]};
  }
  bool none(std::size_t i) const { return offsets[i + 1] == offsets[i]; }
  bool operator==(const Detections&) const = default;
};

struct IndicatorState {
  candle::State state;
  // The last five bars of each series, oldest first: the bars whose bits are
  // the window's five entries.
  std::vector<double> open, high, low, close;

  bool operator==(const IndicatorState&) const = default;

  // Keeps the last five values of each series (each holds at least five).
  static IndicatorState make(const candle::State& state, Series open, Series high, Series low, Series close);

  // Continues the detection over new bars: one entry per new bar. Errors:
  // NotEnoughData for no new bar, InvalidInputs for unequal lengths,
  // InvalidOptions for a filter other than 0..5 or 255,
  // InvalidIndicatorState for a state that breaks the invariants above; the
  // state is unchanged on every error.
  Result<Detections> batch(Series open, Series high, Series low, Series close, std::uint8_t filter);

  // The invariants batch relies on; "" when they hold.
  std::string json_check() const;

  // What batch changes, copied without allocating, so that a caller that
  // cannot hand out a continuation's patterns (or sees it throw) puts the
  // state back as it was.
  struct Saved {
    candle::State state;
    std::array<std::array<double, kKeptBars>, 4> bars{};
    bool bars_kept = false;  // each series held kKeptBars values
  };
  Saved save() const noexcept;
  void restore(const Saved& saved) noexcept;

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("open", &IndicatorState::open),
                           json::field("high", &IndicatorState::high), json::field("low", &IndicatorState::low),
                           json::field("close", &IndicatorState::close));
  }
};

struct Detection {
  Detections patterns;  // entry i belongs to input bar first_output(options) + i
  IndicatorState state;
};

// Whole input. Errors, in this order: InvalidOptions (an option below 1 or
// NaN, or a filter other than 0..5 or 255), NotEnoughData (open shorter than
// min_data), InvalidInputs (high, low or close of another length than open).
Result<Detection> detect_patterns(Series open, Series high, Series low, Series close, std::span<const double> options,
                                  std::uint8_t filter);

// The first input bar that gets an entry (f + 4 with f the first-output
// number), saturating. Options are not validated.
std::uint64_t first_output(std::span<const double> options);
// Bars needed for one entry: f + 5, saturating. Options are not validated.
std::uint64_t min_data(std::span<const double> options);

}  // namespace ovira::candlestick
