// TRENDMODE: the warm-up, the entry points and the batch forms. The lane
// kernels are compiled here, once per lane count, and shared by every batch
// capacity.
#include <cmath>
#include <cstddef>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/trend_mode/trendmode.hpp"

namespace ovira::trendmode {

State State::warm_up(Series x, double alpha, SeriesMut trend_out, SeriesMut cycle_out, SeriesMut peak_out) {
  OVIRA_CHECK(!trend_out.empty());
  State s;
  s.alpha = alpha;
  s.is_adaptive = alpha == 0.0;
  trend_cycle::warm_up(x, alpha, s.is_adaptive, {s.hd, s.cc, s.pk}, [&](std::size_t t, double cycle) {
    if (t + 1 != trend_cycle::kWarmBars) return;
    trend_out[0] = trend_cycle::trending(std::fabs(cycle), s.pk);
    if (!cycle_out.empty()) cycle_out[0] = cycle;
    if (!peak_out.empty()) peak_out[0] = s.pk;
  });
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)
OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::trendmode
