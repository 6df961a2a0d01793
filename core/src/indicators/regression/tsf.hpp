#pragma once
// TSF: the time series forecast, the least-squares line through the last p
// inputs taken one bar beyond the newest (coordinate p + 1), with the LINREG
// value, the slope and the intercept of the same line as optional outputs.
//
// TSF has no state of its own: it runs linreg::State and the regression step
// of linreg.hpp, and reports Fit::forecast() = fma(slope, n + 1, intercept),
// the one fused operation of the step. Its optional outputs are, bit for bit,
// LINREG's outputs for the same input and period. The public state is
// LINREG's ({"state", "real", "period"}).
#include <array>
#include <cstddef>

#include "indicators/regression/linreg.hpp"

namespace ovira::tsf {

using State = linreg::State;
using IndicatorState = linreg::IndicatorState;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 3;

// The regression state before the first bar of a window of p bars, from the
// p - 1 inputs x[1] .. x[p - 1] (what an embedder of the TSF step starts from).
inline State warm_up(Series samples, std::uint64_t p) { return State::warm_up(samples, p); }

// The descriptor the generic drivers run (see drivers/window_desc.hpp).
struct Desc : linreg::RegressionDesc<Desc> {
  static constexpr bool kFma = true;  // the forecast is a fused multiply-add
  static constexpr std::size_t kOutputs = tsf::kOutputs, kOptionalOutputs = tsf::kOptionalOutputs;
  // [tsf, linreg, linregslope, linregintercept]
  template <class V>
  static std::array<V, 4> outputs(const linreg::Fit<V>& f) { return {f.forecast(), f.value, f.slope, f.intercept}; }
};

// inputs [real], options [period]; outputs [tsf, linreg, linregslope,
// linregintercept] (the optional ones empty unless their flags ask for them).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::tsf
