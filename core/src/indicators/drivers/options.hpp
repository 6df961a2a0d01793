#pragma once
// The option sets most indicators share, and the descriptor base that parses
// them: a descriptor derives from OptionsOf<P> and gets `Params`, `params`
// and `options_ok`.
#include <cstdint>

#include "common/count.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/descriptor.hpp"

namespace ovira::drivers {

// No options: nothing to convert or refuse (the binding checks the count).
struct NoParams {
  static NoParams from(Options) { return {}; }
  static bool ok(Options) { return true; }
};

// options [period].
struct PeriodParams {
  std::uint64_t period = 0;

  static PeriodParams from(Options o) { return {to_count(option(o, 0))}; }
  // A period below 1 (NaN included) is refused.
  static bool ok(Options o) { return period_ok(option(o, 0)); }
};

// options [period] of an indicator that needs two periods of bars, the length
// requirement formed from the option itself: period + period in float64, then
// converted. A fractional part of one half or more asks for one bar more than
// the truncated period computes with (2.5 needs 5 bars and runs as 2).
struct DoubledPeriodParams {
  std::uint64_t period = 0;  // p
  std::uint64_t need = 0;    // bars before the first value

  static DoubledPeriodParams from(Options o) {
    const double x = option(o, 0);
    return {to_count(x), to_count(x + x)};
  }
  // A period below 1 (NaN included) is refused.
  static bool ok(Options o) { return period_ok(option(o, 0)); }
};

// options [period, value]: a period and a second option taken as given that
// must be above 0 (a band multiplier, a percentage).
struct PeriodPositiveParams {
  std::uint64_t period = 0;
  double value = 0.0;

  static PeriodPositiveParams from(Options o) { return {to_count(option(o, 0)), option(o, 1)}; }
  // A period below 1 or a value not above 0; NaN fails both.
  static bool ok(Options o) { return period_ok(option(o, 0)) && option(o, 1) > 0.0; }
};

template <class P>
struct OptionsOf {
  using Params = P;
  static Params params(Options o) { return P::from(o); }
  static bool options_ok(Options o) { return P::ok(o); }
};

}  // namespace ovira::drivers
