// The range-average family: CVI and MASS, both built on an EMA of the bar
// range. States, warm-ups, whole-input runs, continuations and the batch
// forms; the lane kernels are compiled here once per lane count and shared by
// every batch capacity.
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/range_averages/cvi.hpp"
#include "indicators/range_averages/mass.hpp"

namespace ovira {

// ---------------------------------------------------------------- CVI
namespace cvi {

State State::warm_up(Series high, Series low, std::uint64_t p) {
  OVIRA_CHECK(p >= 1);
  const std::uint64_t bars = sat_sub(sat_mul(p, 2), 1);  // bars 0 .. 2p-2
  OVIRA_CHECK(bars <= high.size() && bars <= low.size());
  State s;
  s.buffer = Buffer<double>(p);
  s.ema_state = ema::State::weights(p);
  double& e = s.ema_state.ema;
  e = range_averages::bar_range(high[0], low[0]);
  if (p == 1) s.buffer.push(e);
  for (std::size_t j = 1; j < bars; ++j)
    s.buffer.push(ema::step(e, s.ema_state.inv_multiplier, s.ema_state.multiplier,
                            range_averages::bar_range(high[j], low[j])));
  return s;
}

std::string State::json_check() const {
  return buffer.check_full("buffer.");
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace cvi

// ---------------------------------------------------------------- MASS
namespace mass {

State State::warm_up(Series high, Series low, std::uint64_t p) {
  OVIRA_CHECK(p >= 1);
  const std::uint64_t bars = sat_add(p, kRatioStart);  // bars 0 .. p+15
  OVIRA_CHECK(bars <= high.size() && bars <= low.size());
  State s;
  s.buffer = Buffer<double>(p);
  s.ema_state = {range_averages::bar_range(high[0], low[0]), 0.8, 0.2, {}};
  double &e1 = s.ema_state.ema, &e2 = s.ema_signal;
  const double inv = s.ema_state.inv_multiplier, mult = s.ema_state.multiplier;
  auto range = [&](std::size_t i) { return range_averages::bar_range(high[i], low[i]); };
  for (std::size_t i = 1; i < kSignalStart; ++i) ema::step(e1, inv, mult, range(i));
  // The second average starts from the first one's value at bar 8.
  e2 = ema::step(e1, inv, mult, range(kSignalStart));
  ema::step(e2, inv, mult, e1);
  for (std::size_t i = kSignalStart + 1; i < kRatioStart; ++i) ratio_step(e1, e2, inv, mult, range(i));
  for (std::size_t i = kRatioStart; i < bars; ++i) {
    const double r = ratio_step(e1, e2, inv, mult, range(i));
    s.buffer.push(r);
    s.sum = s.sum + r;
  }
  return s;
}

std::string State::json_check() const {
  return buffer.check_full("buffer.");
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace mass

}  // namespace ovira
