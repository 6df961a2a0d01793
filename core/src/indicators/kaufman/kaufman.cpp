// EF and KAMA: states, warm-ups, whole-input runs, continuations and the
// batch forms. The lane kernels of both descriptors are compiled here, once
// per lane count, and shared by every batch capacity.
#include <cmath>
#include <string>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/kaufman/ef.hpp"
#include "indicators/kaufman/kama.hpp"

namespace ovira {

// ---------------------------------------------------------------- EF
namespace ef {

State State::warm_up(Series x, std::uint64_t p, double& ratio) {
  OVIRA_CHECK(p >= 1 && p < x.size());
  const std::size_t n = static_cast<std::size_t>(p);
  double sum = -0.0;
  std::int64_t moving = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    const double c = std::fabs(x[i] - x[i - 1]);
    sum = sum + c;
    moving += moved(c);
  }
  ratio = sum == 0.0 ? 0.0 : std::fabs(x[n] - x[0]) / sum;
  return {sum, x[n], x[0], {}, static_cast<double>(moving)};
}

std::string State::window_check(const State& s, const std::vector<double>& real) {
  const double last = real.back();
  if (!(last == s.prev || (std::isnan(last) && std::isnan(s.prev))))
    return "`prev` does not match the last value of `real`";
  return {};
}

void State::window_derive(State& s, const std::vector<double>& real) {
  std::int64_t moving = 0;
  double before = s.drop;
  for (const double v : real) {
    moving += moved(std::fabs(v - before));
    before = v;
  }
  s.moving = static_cast<double>(moving);
}

// The continuation slides the window through the kept bars first: new bar j
// leaves bar j of (kept window ++ chunk).
OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ef

// ---------------------------------------------------------------- KAMA
namespace kama {

State State::warm_up(Series x, std::uint64_t p, double& value, double& ratio) {
  State s;
  s.ef_state = ef::State::warm_up(x, p, ratio);
  s.fast_ema = kFast;
  s.slow_ema = kSlow;
  s.kama = x[static_cast<std::size_t>(p) - 1];
  value = smooth(s.kama, s.fast_ema - s.slow_ema, s.slow_ema, ratio, x[static_cast<std::size_t>(p)]);
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace kama

}  // namespace ovira
