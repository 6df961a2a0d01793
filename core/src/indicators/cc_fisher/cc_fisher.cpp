// CCFISHER: the warm-up, the entry points and the batch forms. The lane
// kernels are compiled here, once per lane count, and shared by every batch
// capacity.
#include <cmath>
#include <cstddef>

#include "indicators/cc_fisher/ccfisher.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"

namespace ovira::ccfisher {

State State::warm_up(Series x, double alpha, std::span<const SeriesMut> out) {
  OVIRA_CHECK(out.size() == kOutputs + kOptionalOutputs && !out[0].empty() && !out[1].empty());
  State s;
  s.alpha = alpha;
  s.is_adaptive = alpha == 0.0;
  trend_cycle::warm_up(x, alpha, s.is_adaptive, {s.hd, s.cc, s.pk}, [&](std::size_t t, double cycle) {
    s.val1 = smooth(s.val1, cycle, s.pk);
    const double f = 0.5 * std::log(ratio(s.val1));
    if (t + 1 == trend_cycle::kWarmBars) {
      const double v[] = {f, s.fish, trend_cycle::trending(std::fabs(cycle), s.pk), cycle, s.pk};
      for (std::size_t m = 0; m < out.size(); ++m)
        if (!out[m].empty()) out[m][0] = v[m];
    }
    s.fish = f;
  });
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)
OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::ccfisher
