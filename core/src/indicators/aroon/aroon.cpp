// AROON and AROONOSC: the warm-up, the public-state checks, whole-input runs,
// continuations and the batch forms. The lane kernels of both descriptors are
// compiled here, once per lane count, and shared by every batch capacity.
#include <string>

#include "indicators/aroon/aroon.hpp"
#include "indicators/aroon/aroonosc.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"

namespace ovira {

namespace aroon {

State State::warm_up(Series high, Series low, std::uint64_t p) {
  OVIRA_CHECK(p >= 1 && p <= high.size() && p <= low.size());
  State s;
  s.min_state = MinState::warm_up(low, p);
  s.max_state = MaxState::warm_up(high, p);
  s.multiplier = 100.0 / static_cast<double>(p);
  return s;
}

std::string check_windows(const std::vector<double>& high, const std::vector<double>& low, const State& s,
                          std::uint64_t period) {
  if (period == 0) return "`period` is 0, expected at least 1";
  if (high.size() != period)
    return "`high` holds " + std::to_string(high.size()) + " values, expected `period` " + std::to_string(period);
  if (low.size() != period)
    return "`low` holds " + std::to_string(low.size()) + " values, expected `period` " + std::to_string(period);
  if (s.min_state.trail > period)
    return "`state.min_state.trail` " + std::to_string(s.min_state.trail) + " is beyond the window (at most " +
           std::to_string(period) + ")";
  if (s.max_state.trail > period)
    return "`state.max_state.trail` " + std::to_string(s.max_state.trail) + " is beyond the window (at most " +
           std::to_string(period) + ")";
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_kept)
OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace aroon

namespace aroonosc {

OVIRA_SCALAR_ENTRIES(Desc, continue_kept)
OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace aroonosc

}  // namespace ovira
