#pragma once
// MD: the mean absolute deviation of the last p inputs from their mean, with
// the mean as the optional output `sma`.
//
// The mean is the SMA window sum (sma::State, the whole core state here,
// advanced by sma::step) times 1/p. The deviation is recomputed over the whole
// window at every bar, and its summation order is fixed, since it decides the
// rounding: four partial sums, the r-th taking window values r, r + 4, r + 8,
// ... of the complete groups of four, combined as ((A0 + A1) + A2) + A3; then
// the remaining p mod 4 deviations added in order; the total times 1/p. The
// four partial sums are independent, so the scan runs on vectors. Every form
// (whole input, continuation, both batch forms) uses this one summation and
// reports the result as is: a flat window gives exactly 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/dispersion/window_state.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "indicators/moving_averages/sma.hpp"

namespace ovira::md {

// The sum of |w[j] - mean| over j = 0 .. p-1 in the grouping above. w is read
// in place.
inline double deviation_total(const double* w, std::size_t p, double mean) {
  const std::size_t q = p / 4;
  const Lanes<4> m = Lanes<4>::splat(mean);
  Lanes<4> acc = Lanes<4>::splat(0.0);  // lane r = partial sum r
  for (std::size_t c = 0; c < q; ++c) acc = acc + vabs(Lanes<4>::load(w + 4 * c) - m);
  alignas(16) double a[4];
  acc.store(a);
  double rest = 0.0;
  for (std::size_t j = 4 * q; j < p; ++j) rest = rest + std::fabs(w[j] - mean);
  return (((a[0] + a[1]) + a[2]) + a[3]) + rest;
}

// The core state is the SMA window state; the public state keeps the window.
using State = sma::State;
// {"real", "state", "period"}: the public state held by MdState.
using IndicatorState = dispersion::WindowState<State>;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

// The descriptor the generic drivers run (see drivers/window_desc.hpp), with
// its own kernel.
struct Desc : drivers::WindowDesc<Desc> {
  using State = md::State;
  using Public = IndicatorState;
  // One lane per kernel call: the window scan dominates and runs on
  // contiguous vectors of one lane's window; lanes side by side would only
  // gather it element by element.
  static constexpr std::size_t kMaxLanes = 1;
  static constexpr std::size_t kInputs = md::kInputs, kOutputs = md::kOutputs,
                               kOptionalOutputs = md::kOptionalOutputs;

  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period); }
  // By option, each set runs as a whole input in set order, its own checks
  // included (the period, then the length): the first set that fails decides,
  // and later sets are not looked at. By asset the lanes' checks are the
  // driver's (every asset's length, then the period).
  static constexpr bool kLoopChecksPerRun = true;
  // The whole-input run, for the by-option loop.
  static Result<Run<Public>> whole(Inputs inputs, Options options, Flags flags) {
    return drivers::whole_input<Desc>(inputs, options, flags);
  }

  // The window sum and the mean advance on lanes; each lane's window (the p
  // values of its view ending with the new bar) is scanned in place. All lanes
  // share one window length: MD runs on lanes by asset only.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    const std::size_t p = io.lookback[0];
    for (std::size_t l = 1; l < L; ++l) OVIRA_CHECK(io.lookback[l] == p);
    sma::SimdState<L> s = sma::load_states<L>(io.states);
    const auto entering = io.fresh(0);
    const auto leaving = io.window(0);
    const auto deviation = io.output(0);
    const auto mean_out = io.output(1);
    const bool with_sma = mean_out.enabled();
    for (std::size_t i = 0; i < io.steps; ++i) {
      const V mean = sma::step(s.sum, s.multiplier, entering[i], leaving[i]);
      V total;
      if constexpr (L == 1) {
        total = deviation_total(io.in[0][0] + i + 1, p, mean);
      } else {
        alignas(16) double mv[L];
        mean.store(mv);
        total = V::from_fn([&](std::size_t l) { return deviation_total(io.in[0][l] + i + 1, p, mv[l]); });
      }
      deviation.put(i, total * s.multiplier);
      if (with_sma) mean_out.put(i, mean);
    }
    sma::store_states<L>(s, io.states);
  }
};

// inputs [real], options [period]; outputs [md, sma] (sma empty unless the
// first flag asks for it).
// min_data: p + 1, saturating. By asset on the road train; by option one
// whole-input run per option set.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::md
