// SMA, EMA and Wilders: states, warm-ups, whole-input runs, continuations and
// the batch forms. The lane kernels of the three descriptors are compiled
// here, once per lane count, and shared by every batch capacity.
#include <algorithm>
#include <array>
#include <string>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "indicators/moving_averages/wilders.hpp"

namespace ovira {

// ---------------------------------------------------------------- SMA
namespace sma {

State State::warm_up(Series x, std::uint64_t p) {
  OVIRA_CHECK(p <= x.size());
  double sum = 0.0;
  for (std::size_t i = 0; i < p; ++i) sum += x[i];
  return {sum, 1.0 / static_cast<double>(p), {}};
}

// The continuation slides the window through the kept bars first: new bar j
// leaves bar j of (kept window ++ chunk).
OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace sma

// ---------------------------------------------------------------- EMA
namespace ema {

State State::weights(std::uint64_t p) {
  const double multiplier = 2.0 / (static_cast<double>(p) + 1.0);
  return {0.0, 1.0 - multiplier, multiplier, {}};
}

State State::warm_up(Series x, std::uint64_t p) {
  OVIRA_CHECK(!x.empty() && p <= x.size());
  State s = weights(p);
  s.ema = x[0];
  for (std::size_t i = 1; i < p; ++i) step(s.ema, s.inv_multiplier, s.multiplier, x[i]);
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ema

// ---------------------------------------------------------------- Wilders
namespace wilders {

State State::weights(std::uint64_t p) {
  // (p - 1) / p, then its complement: not 1 / p, which differs in the last
  // bits for most periods.
  const double multiplier = static_cast<double>(p - 1) / static_cast<double>(p);
  return {0.0, multiplier, 1.0 - multiplier, {}};
}

State State::warm_up(Series x, std::uint64_t p) {
  State s = weights(p);
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(p, x.size()));
  double sum = -0.0;  // a sum of negative zeros stays -0.0
  for (std::size_t i = 0; i < n; ++i) sum += x[i];
  s.wilders = sum / static_cast<double>(p);
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace wilders

}  // namespace ovira
