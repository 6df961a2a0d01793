// FOSC and DPO: the FOSC warm-up, the public states, whole-input runs,
// continuations and the batch forms. The lane kernels of the two descriptors
// are compiled here, once per lane count, and shared by every batch capacity.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/forecast_detrended/dpo.hpp"
#include "indicators/forecast_detrended/fosc.hpp"

namespace ovira {

// ---------------------------------------------------------------- FOSC
namespace fosc {

State Desc::warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
  const Series x = in[0];
  const std::uint64_t p = q.period;
  OVIRA_CHECK(p >= 2 && p < x.size() && lead.size() == 1 + kOptionalOutputs);
  // The regression sums before bar p (x[1] .. x[p - 1]), then bar p itself:
  // x[p] enters and x[1] leaves, as at every later bar.
  State s{linreg::State::warm_up(x.subspan(1), p), 0.0};
  const linreg::Fit<double> fit = s.tsf_state.update(x[p], x[1]);
  s.tsf = fit.forecast();
  const double first[kOptionalOutputs] = {s.tsf, fit.value, fit.slope, fit.intercept};
  for (std::size_t m = 0; m < kOptionalOutputs; ++m)
    if (!lead[1 + m].empty()) lead[1 + m][0] = first[m];
  return s;
}

// The continuation keeps the p - 1 bars still in the sums: new bar j leaves
// bar j of (kept window ++ chunk).
OVIRA_SCALAR_ENTRIES(Desc, continue_lookback_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace fosc

// ---------------------------------------------------------------- DPO
namespace dpo {

IndicatorState IndicatorState::make(Series x, const State& core, std::uint64_t p) {
  OVIRA_CHECK(p >= 1 && p <= x.size());
  return {core, std::vector<double>(x.end() - static_cast<std::ptrdiff_t>(p), x.end()), lag(p), p};
}

std::string IndicatorState::json_check() const {
  if (period == 0) return "`period` is 0, expected at least 1";
  if (real.size() != period)
    return "`real` holds " + std::to_string(real.size()) + " values, expected `period` " + std::to_string(period);
  if (dpo_period != lag(period))
    return "`dpo_period` is " + std::to_string(dpo_period) + ", expected `period` / 2 + 1 = " +
           std::to_string(lag(period));
  return {};
}

// The continuation slides SMA's window through the kept bars first: new bar j
// leaves bar j of (kept window ++ chunk) and lags bar j + p - d.
OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace dpo

}  // namespace ovira
