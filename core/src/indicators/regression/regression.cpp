// LINREG and TSF: the regression warm-up, the public state, whole-input runs,
// continuations and the batch forms. The lane kernels of the two descriptors
// are compiled here, once per lane count, and shared by every batch capacity.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/regression/linreg.hpp"
#include "indicators/regression/tsf.hpp"

namespace ovira {

// ---------------------------------------------------------------- LINREG
namespace linreg {

State State::warm_up(Series samples, std::uint64_t p) {
  OVIRA_CHECK(p >= 1 && p - 1 <= samples.size());
  double sx = 0.0, sxx = 0.0, sy = 0.0, sxy = 0.0;
  for (std::size_t k = 1; k < p; ++k) {
    const double x = static_cast<double>(k);
    const double y = samples[k - 1];
    sx = sx + x;
    sxx = sxx + x * x;
    sy = sy + y;
    sxy = sxy + x * y;
  }
  const double n = static_cast<double>(p);
  State s;
  s.sum_x = sx + n;
  s.sum_y = sy;
  s.sum_xy = sxy;
  // p * p rounded once: the exact square, correctly rounded, with no
  // wrap-around for any period.
  const double pp = n * n;
  s.per = 1.0 / ((pp + sxx) * n - s.sum_x * s.sum_x);
  s.n = n;
  return s;
}

std::string check_kept_window(const State& core, std::size_t kept, std::uint64_t period) {
  if (period < 2) return "`period` is " + std::to_string(period) + ", expected at least 2";
  if (kept != period - 1)
    return "`real` holds " + std::to_string(kept) + " values, expected `period` - 1 = " +
           std::to_string(period - 1);
  if (!(core.n == static_cast<double>(period)))
    return "`n` of `state` does not match `period` " + std::to_string(period);
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_lookback_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace linreg

// ---------------------------------------------------------------- TSF
namespace tsf {

OVIRA_SCALAR_ENTRIES(Desc, continue_lookback_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace tsf

}  // namespace ovira
