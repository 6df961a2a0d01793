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
  OVIRA_CHECK(out.size() == kOutputs + kOptionalOutputs && !out[1].empty());
  return trend_cycle::start<State>(x, alpha, [&](State& s, std::size_t t, double cycle) {
    s.val1 = smooth(s.val1, cycle, s.pk);
    const double f = 0.5 * std::log(ratio(s.val1));
    if (t + 1 == trend_cycle::kWarmBars)
      trend_cycle::write_first(out, {f, s.fish, trend_cycle::trending(std::fabs(cycle), s.pk), cycle, s.pk});
    s.fish = f;
  });
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)
OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::ccfisher
