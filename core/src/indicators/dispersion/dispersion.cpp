// SMA envelope, MD and STDDEV: warm-ups, whole-input runs, continuations and
// the batch forms. The lane kernels of the three descriptors are compiled
// here, once per lane count, and shared by every batch capacity.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "indicators/dispersion/md.hpp"
#include "indicators/dispersion/smaenvelope.hpp"
#include "indicators/dispersion/stddev.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/scalar_loop.hpp"

namespace ovira {

// ---------------------------------------------------------------- STDDEV
namespace stddev {

State State::warm_up(Series x, std::uint64_t p) {
  OVIRA_CHECK(p <= x.size());
  State s{sma::State::warm_up(x, p), 0.0};
  // Strictly in order, like the window sum, so every form starts from the
  // same bits.
  for (std::size_t i = 0; i < p; ++i) s.sum_sq = std::fma(x[i], x[i], s.sum_sq);
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace stddev

// ---------------------------------------------------------------- SMA envelope
namespace smaenvelope {

State State::warm_up(Series x, std::uint64_t p, double percentage) {
  return {sma::State::warm_up(x, p), percentage / 100.0};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace smaenvelope

// ---------------------------------------------------------------- MD
namespace md {

OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)

// Each option set has its own window length, and the deviation scan depends
// on it, so option sets do not share lanes: one whole-input run per set.
OVIRA_BATCH_FORMS_ASSET_TRAIN(Desc)

}  // namespace md

}  // namespace ovira
