// TRENDMODE: the warm-up, the entry points and the batch forms. The lane
// kernels are compiled here, once per lane count, and shared by every batch
// capacity.
#include <cmath>
#include <cstddef>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/trend_mode/trendmode.hpp"

namespace ovira::trendmode {

State State::warm_up(Series x, double alpha, std::span<const SeriesMut> out) {
  return trend_cycle::start<State>(x, alpha, [&](const State& s, std::size_t t, double cycle) {
    if (t + 1 == trend_cycle::kWarmBars)
      trend_cycle::write_first(out, {trend_cycle::trending(std::fabs(cycle), s.pk), cycle, s.pk});
  });
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)
OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::trendmode
