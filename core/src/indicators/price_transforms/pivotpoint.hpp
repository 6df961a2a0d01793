#pragma once
// PIVOTPOINT: seven support and resistance levels from the last `period` bars
// of high, low and close. Not one value per bar: every computation (whole
// input or continuation) gives one vector [s3, s2, s1, pp, r1, r2, r3] from
// the last `period` bars that exist at that moment.
//
//   H = highest high of the window, L = lowest low (NaN skipped, the later of
//   equal values taken: the ordered window re-scan of window_extreme.hpp,
//   started at -inf / +inf), C = the last close (a NaN close is kept);
//   pp = (C + (H + L)) / 3.0 (a division), R = H - L, D = pp + pp,
//   s1 = D - H, r1 = D - L, s2 = pp - R, s3 = s1 - R, r2 = R + pp, r3 = R + r1.
//
// The state keeps the last period - 1 bars of each input and the period; it
// holds no running extremes (each computation re-scans its window).
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "json/record.hpp"

namespace ovira::pivotpoint {

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;
inline constexpr std::size_t kLevels = 7;  // s3, s2, s1, pp, r1, r2, r3

struct IndicatorState {
  std::vector<double> high, low, close;  // the last period - 1 bars, oldest first
  std::uint64_t period = 0;

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("high", &IndicatorState::high), json::field("low", &IndicatorState::low),
                           json::field("close", &IndicatorState::close),
                           json::field("period", &IndicatorState::period));
  }
  // The continuation pairs the kept bars with new ones: a period of at least
  // 1 and exactly period - 1 kept bars in each of the three inputs.
  std::string json_check() const;
};

// The levels of the window high[n - p, n), low[n - p, n), close[n - 1]
// (n >= p >= 1, the three of length n): one vector of seven values.
OutVec pivot_levels(Series high, Series low, Series close, std::uint64_t p);

// Whole input: [levels] (one vector of seven), state. A period below 1 or not
// finite: InvalidOptions; high shorter than the period: NotEnoughData; low or
// close of another length: InvalidInputs. Continuation: appends the new bars,
// [levels] of the last `period` bars; an empty chunk is NotEnoughData, chunks
// of unequal length InvalidInputs, both leaving the state unchanged.
// min_data: the period (saturating). The batch forms are loops of the
// whole-input run.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::pivotpoint
