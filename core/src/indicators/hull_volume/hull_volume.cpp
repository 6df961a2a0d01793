// HMA and VWMA: warm-ups, public states, whole-input runs, continuations and
// the batch forms. The lane kernels of both descriptors are compiled here,
// once per lane count, and shared by every batch capacity.
#include <cstddef>
#include <string>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/hull_volume/hma.hpp"
#include "indicators/hull_volume/vwma.hpp"

namespace ovira {

// ---------------------------------------------------------------- HMA
namespace hma {

// Builds both weighted averages over the first p bars, then steps s more bars through the same
// lane update to fill the ring, so that the continuation finds the sums it expects. Example p = 4:
// h = 2, s = 2; differences d0, d1 give b = d0 + d1 and a = d1, so weighted_sumsqrt = 1 * d1 and
// sumsqrt = d1, and the next bar outputs (d1 + 2D) / 3.
State State::warm_up(Series x, std::uint64_t p) {
  const std::uint64_t h = p / 2, s = sqrt_period(p);
  // h >= 1 rules out periods below 2, and the x.size() test guarantees every index the loop reads
  // exists.
  OVIRA_CHECK(h >= 1 && s >= 1 && p + s <= x.size());
  const auto q = static_cast<std::size_t>(p), half = static_cast<std::size_t>(h), n = static_cast<std::size_t>(s);
  State st;
  st.state1 = wma::State::warm_up(x, p);
  // The half average warms over the last h of the first p bars, so both windows end on bar p - 1.
  st.state2 = wma::State::warm_up(x.subspan(q - half), h);
  st.periodsqrt = static_cast<double>(s);
  st.weightssqrt = ((1.0 + st.periodsqrt) * st.periodsqrt) * 0.5;
  st.prev_diff = Buffer<double>(s);
  // The ring is marked full before its slots are written; the loop writes each of its s slots in
  // order.
  st.prev_diff.count = s;
  // Bars p .. p + s - 1 fill the ring; the first difference only seeds it.
  SimdState<1> lane = load_states<1>(std::array<State*, 1>{&st});
  double a = 0.0, b = 0.0, first = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t t = q + k;
    // x[t - q] leaves the full window and x[t - half] the half one, as in the kernel's x1 and x2.
    const double v1 = lane.state1.update(x[t], x[t - q]).wma;
    const double v2 = lane.state2.update(x[t], x[t - half]).wma;
    const double d = (v2 + v2) - v1;
    st.prev_diff.vals[k] = d;
    // The oldest difference is kept so that sumsqrt can drop it after the loop and hold only the
    // newest s - 1.
    if (k == 0) first = d;
    b = b + d;
    // The same recurrence as the lane update: add S * d, then take away the plain sum.
    a = (a + st.periodsqrt * d) - b;
  }
  // The sums are assigned after this store, which would otherwise overwrite them with the lane's
  // zeros.
  store_states<1>(lane, std::array<State*, 1>{&st});
  st.weighted_sumsqrt = a;
  st.sumsqrt = b - first;
  // index 0 is the oldest difference and prev_idx the newest, slot s - 1.
  st.prev_diff.index = 0;
  st.prev_diff.prev_idx = s - 1;
  return st;
}

IndicatorState IndicatorState::make(Series x, const State& core, std::uint64_t p) {
  OVIRA_CHECK(p <= x.size());
  // period2 is set to p / 2, the value json_check requires.
  return {core, std::vector<double>(x.end() - static_cast<std::ptrdiff_t>(p), x.end()), p, p / 2};
}

// Returns "" when consistent, otherwise the text of the first rule broken.
std::string IndicatorState::json_check() const {
  if (period < 2) return "`period` is " + std::to_string(period) + ", expected at least 2";
  if (period2 != period / 2)
    return "`period2` is " + std::to_string(period2) + ", expected half of `period` " + std::to_string(period);
  if (real.size() != period)
    return "`real` holds " + std::to_string(real.size()) + " values, expected `period` " + std::to_string(period);
  if (!(state.state1.period == static_cast<double>(period)))
    return "`state.state1.period` does not match `period` " + std::to_string(period);
  if (!(state.state2.period == static_cast<double>(period2)))
    return "`state.state2.period` does not match `period2` " + std::to_string(period2);
  const std::uint64_t s = sqrt_period(period);
  // The ring must be full, with exactly floor(sqrt(period)) slots.
  if (state.prev_diff.capacity != s || state.prev_diff.count != s)
    return "`state.prev_diff` must be a full ring of " + std::to_string(s) + " differences";
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_window_state)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace hma

// ---------------------------------------------------------------- VWMA
namespace vwma {

State State::warm_up(Series close, Series volume, std::uint64_t p) {
  OVIRA_CHECK(p <= close.size() && p <= volume.size());
  State s;
  // The sums start at +0.0 and add bars in order; p = 0 leaves both at zero.
  for (std::size_t j = 0; j < p; ++j) {
    s.vol_sum = s.vol_sum + volume[j];
    s.sum = s.sum + (close[j] * volume[j]);
  }
  return s;
}

IndicatorState IndicatorState::make(Series close, Series volume, const State& core, std::uint64_t p) {
  OVIRA_CHECK(p <= close.size() && p <= volume.size());
  const auto q = static_cast<std::ptrdiff_t>(p);
  return {std::vector<double>(close.end() - q, close.end()), std::vector<double>(volume.end() - q, volume.end()), core,
          p};
}

std::string IndicatorState::json_check() const {
  // json_check refuses a period of 0 because the continuation pairs each bar with the one period
  // bars before it.
  if (period == 0) return "`period` is 0, expected at least 1";
  if (close.size() != period)
    return "`close` holds " + std::to_string(close.size()) + " values, expected `period` " + std::to_string(period);
  if (volume.size() != period)
    return "`volume` holds " + std::to_string(volume.size()) + " values, expected `period` " + std::to_string(period);
  return {};
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  // The kept closes and volumes supply the bars leaving the window for the first p new bars.
  return drivers::continue_windows<Desc>(st.state, {&st.close, &st.volume}, st.period, inputs, optional_outputs);
}
std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace vwma

}  // namespace ovira
