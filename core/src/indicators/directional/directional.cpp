// The directional movement family: DM, DI and DX. States, warm-ups,
// whole-input runs, continuations and the batch forms; the lane kernels are
// compiled here once per lane count and shared by every batch capacity.
#include "indicators/directional/di.hpp"
#include "indicators/directional/dm.hpp"
#include "indicators/directional/dx.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/moving_averages/wilders.hpp"

namespace ovira {

// ---------------------------------------------------------------- DM
namespace dm {

State State::warm_up(Series high, Series low, std::uint64_t p) {
  OVIRA_CHECK(!high.empty() && !low.empty());
  State s;
  s.multiplier = wilders::State::weights(p).multiplier;
  s.prev_high = high[0];
  s.prev_low = low[0];
  const std::size_t n = high.size() < low.size() ? high.size() : low.size();
  const std::size_t bars = p < n ? static_cast<std::size_t>(p) : n;
  for (std::size_t i = 1; i < bars; ++i) {
    double up, down;
    directional_moves(high[i], low[i], s.prev_high, s.prev_low, up, down);
    s.dmup = s.dmup + up;
    s.dmdown = s.dmdown + down;
    s.prev_high = high[i];
    s.prev_low = low[i];
  }
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace dm

// ---------------------------------------------------------------- DI
namespace di {

State State::warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut tr_out) {
  return {dm::State::warm_up(high, low, p), atr::State::warm_up(high, low, close, p, tr_out, true)};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace di

// ---------------------------------------------------------------- DX
namespace dx {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace dx

}  // namespace ovira
