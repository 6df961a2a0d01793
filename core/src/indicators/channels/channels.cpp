// The channel indicators built on the average true range: the Keltner channel
// and the Chandelier exit. States, warm-ups, whole-input runs, continuations
// and the batch forms; the lane kernels are compiled here once per lane count
// and shared by every batch capacity.
#include <string>

#include "indicators/channels/chandelierexit.hpp"
#include "indicators/channels/keltnerchannel.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/scalar_loop.hpp"

namespace ovira {

// ---------------------------------------------------------------- Keltner channel
namespace keltnerchannel {

State State::warm_up(Series high, Series low, Series close, std::uint64_t p, double step, SeriesMut tr_out) {
  State s;
  s.atr_state = atr::State::warm_up(high, low, close, p, tr_out, false);
  s.ema_state = ema::State::warm_up(close, p);
  s.step = step;
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_OPTION_TRAIN(Desc)

}  // namespace keltnerchannel

// ---------------------------------------------------------------- Chandelier exit
namespace chandelierexit {

State State::warm_up(Series high, Series low, Series close, std::uint64_t p, std::uint64_t n, double step,
                     SeriesMut tr_out, SeriesMut min_out, SeriesMut max_out) {
  OVIRA_CHECK(p >= 1 && n == p - 1);
  State s;
  s.atr_state = atr::State::warm_up(high, low, close, p, tr_out, false);
  s.min_state = MinState::warm_up(low, p);
  s.max_state = MaxState::warm_up(high, p);
  s.step = step;
  if (!min_out.empty()) min_out[0] = s.min_state.extreme;
  if (!max_out.empty()) max_out[0] = s.max_state.extreme;
  return s;
}

IndicatorState IndicatorState::make(Series high, Series low, const State& core, std::uint64_t p) {
  OVIRA_CHECK(p >= 1 && p <= high.size() && p <= low.size());
  IndicatorState st;
  st.high.assign(high.end() - static_cast<std::ptrdiff_t>(p), high.end());
  st.low.assign(low.end() - static_cast<std::ptrdiff_t>(p), low.end());
  st.state = core;
  st.periods = {p, p - 1};
  return st;
}

std::string IndicatorState::json_check() const {
  const std::uint64_t p = std::get<0>(periods), n = std::get<1>(periods);
  if (p < 1) return "`periods`[0] must be at least 1";
  if (n != p - 1) return "`periods`[1] " + std::to_string(n) + " must be `periods`[0] - 1 = " + std::to_string(p - 1);
  if (static_cast<std::uint64_t>(high.size()) != p)
    return "`high` holds " + std::to_string(high.size()) + " values, expected `periods`[0] " + std::to_string(p);
  if (static_cast<std::uint64_t>(low.size()) != p)
    return "`low` holds " + std::to_string(low.size()) + " values, expected `periods`[0] " + std::to_string(p);
  // The window of the newest bar is the kept p bars; its newest n bars are
  // what the extremes are checked against.
  const std::size_t nn = static_cast<std::size_t>(n);
  std::string e = extremes::check_window(state.min_state, std::span<const double>(low).last(nn), n);
  if (e.empty()) e = extremes::check_window(state.max_state, std::span<const double>(high).last(nn), n);
  return e.empty() ? e : "`state`: " + e;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_kept)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace chandelierexit

}  // namespace ovira
