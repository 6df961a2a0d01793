// The stop-and-reverse and trend-direction family: PSAR, SuperTrend and
// Vortex. States, warm-ups, whole-input runs, continuations and the batch
// forms; the lane kernels of SuperTrend and Vortex are compiled here once per
// lane count and shared by every batch capacity, PSAR's batch forms loop its
// whole-input run.
#include <string>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/scalar_loop.hpp"
#include "indicators/trend_direction/psar.hpp"
#include "indicators/trend_direction/supertrend.hpp"
#include "indicators/trend_direction/vortex.hpp"

namespace ovira {

// ---------------------------------------------------------------- PSAR
namespace psar {

State State::warm_up(Series high, Series low, double af_step, double max_af, double& first) {
  OVIRA_CHECK(high.size() >= 2 && low.size() >= 2);
  State s;
  s.uptrend = high[0] + low[0] <= high[1] + low[1];
  s.psar = s.uptrend ? low[0] : high[0];
  s.extream = s.uptrend ? high[0] : low[0];
  s.accel = af_step;
  s.af_step = af_step;
  s.max_af = max_af;
  // Bar 1 clamps against bar 0 alone: bar 0 stands for both earlier bars
  // (lower(x, lower(x, c)) is lower(x, c), NaN included).
  first = s.step(high[0], low[0], high[0], low[0], high[1], low[1]);
  return s;
}

std::string IndicatorState::json_check() const {
  if (high.size() != kKept) return "`high` holds " + std::to_string(high.size()) + " values, expected 2";
  if (low.size() != kKept) return "`low` holds " + std::to_string(low.size()) + " values, expected 2";
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_kept)

OVIRA_BATCH_FORMS_SCALAR_LOOP(Desc)

}  // namespace psar

// ---------------------------------------------------------------- SuperTrend
namespace supertrend {

State State::warm_up(Series high, Series low, Series close, std::uint64_t p, double step, SeriesMut tr_out,
                     SeriesMut med_out) {
  OVIRA_CHECK(med_out.empty() || med_out.size() >= p);
  State s;
  s.atr_state = atr::State::warm_up(high, low, close, p, tr_out, false);
  for (std::size_t i = 0; i < med_out.size() && i < p; ++i) med_out[i] = (high[i] + low[i]) * 0.5;
  const std::size_t last = static_cast<std::size_t>(p - 1);
  const double med = (high[last] + low[last]) * 0.5;
  const double d = step * s.atr_state.wilders_state.wilders;
  const double upper = med + d, lower = med - d;
  // The line starts on the band of the starting trend as computed: a price
  // series at or below zero (a spread) gets its band, never a floor or
  // ceiling at 0.
  s.trend = close[last] > 0.0;
  s.prev_ub = upper;
  s.prev_lb = lower;
  s.prev_st = s.trend ? lower : upper;
  s.step = step;
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace supertrend

// ---------------------------------------------------------------- Vortex
namespace vortex {

State State::warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut tr_out) {
  OVIRA_CHECK(p >= 1 && p < high.size() && p < low.size() && p < close.size());
  OVIRA_CHECK(tr_out.empty() || tr_out.size() >= p);
  State s;
  s.buffer = MultiTypeBuffer(p);
  s.prev_low_high = Pair{low[0], high[0]};
  s.tr_state.prev_close = close[0];
  for (std::size_t k = 1; k <= p; ++k) {
    const double t = s.tr_state.update(high[k], low[k], close[k]);
    const Pair vm{vabs(high[k] - s.prev_low_high[0]), vabs(low[k] - s.prev_low_high[1])};
    s.buffer.push(t, vm);
    s.tr_sum = s.tr_sum + t;
    s.vm_sums = Pair{s.vm_sums[0] + vm[0], s.vm_sums[1] + vm[1]};
    s.prev_low_high = Pair{low[k], high[k]};
    if (!tr_out.empty()) tr_out[k - 1] = t;
  }
  return s;
}

std::string State::json_check() const {
  if (buffer.count != buffer.capacity)
    return "`buffer` holds " + std::to_string(buffer.count) + " bars, expected a full window of " +
           std::to_string(buffer.capacity);
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace vortex

}  // namespace ovira
