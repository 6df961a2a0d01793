// BBANDS and VOLATILITY: warm-ups, whole-input runs, continuations and the
// batch forms. The lane kernels of the two descriptors are compiled here,
// once per lane count, and shared by every batch capacity.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/bands/bbands.hpp"
#include "indicators/bands/volatility.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"

namespace ovira {

// ---------------------------------------------------------------- BBANDS
namespace bbands {

State State::warm_up(Series values, std::uint64_t n, double std_dev) {
  return {stddev::State::warm_up(values, n), std_dev};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace bbands

// ---------------------------------------------------------------- VOLATILITY
namespace volatility {

State State::warm_up(Series values, std::uint64_t p) {
  OVIRA_CHECK(p >= 1 && p < values.size());
  State s;
  s.buffer = Buffer<double>(p);
  double sum = 0.0, sum_sq = 0.0;
  for (std::size_t j = 0; j < p; ++j) {
    // Quotient first, then the 1 taken off; the square rounded before it is
    // added. The steps form their returns differently (see bar_return).
    const double r = values[j + 1] / values[j] - 1.0;
    s.buffer.push(r);
    sum = sum + r;
    sum_sq = sum_sq + r * r;
  }
  s.stddev_state.sma_state.sum = sum;
  s.stddev_state.sma_state.multiplier = 1.0 / static_cast<double>(p);
  s.stddev_state.sum_sq = sum_sq;
  s.prev_real = values[p];
  return s;
}

std::string State::json_check() const {
  if (buffer.count != buffer.capacity)
    return "`buffer` holds " + std::to_string(buffer.count) + " returns, expected a full ring of `capacity` " +
           std::to_string(buffer.capacity);
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace volatility

}  // namespace ovira
