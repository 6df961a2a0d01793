// VHF: the warm-up, the state checks, the entry points and the batch forms.
// The lane kernels are compiled here, once per lane count, and shared by
// every batch capacity.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/vertical_horizontal/vhf.hpp"

namespace ovira::vhf {

State State::warm_up(Series real, std::uint64_t p, SeriesMut out) {
  OVIRA_CHECK(p >= 1 && p < real.size() && !out.empty());
  const std::size_t n = static_cast<std::size_t>(p);
  State s;
  s.buffer = Buffer<double>(p);
  double sum = 0.0;
  for (std::size_t i = 1; i <= n; ++i) {
    const double d = std::fabs(real[i] - real[i - 1]);
    s.buffer.push(d);
    sum = sum + d;
  }
  // The extremes of the p inputs after x[0], which enters only through the
  // first change.
  const std::span<const double> window(real.data() + 1, n);
  s.min_state = MinState::warm_up(window, p);
  s.max_state = MaxState::warm_up(window, p);
  s.prev_real = real[n];
  s.sum = sum;
  out[0] = ratio(s.max_state.extreme - s.min_state.extreme, sum);
  return s;
}

namespace {

bool same_value(double a, double b) { return a == b || (a != a && b != b); }

}  // namespace

bool IndicatorState::usable() const noexcept {
  const Buffer<double>& b = state.buffer;
  return period >= 1 && period < kCountMax && static_cast<std::uint64_t>(real.size()) == period + 1 &&
         b.capacity == period && static_cast<std::uint64_t>(b.vals.size()) == b.capacity && b.index < b.capacity;
}

std::string IndicatorState::json_check() const {
  const Buffer<double>& b = state.buffer;  // its own reader has checked its length and positions
  if (period == 0) return "`period` is 0, expected at least 1";
  if (period == kCountMax || static_cast<std::uint64_t>(real.size()) != period + 1)
    return "`real` holds " + std::to_string(real.size()) + " values, expected `period` + 1";
  if (b.capacity != period)
    return "`buffer` has capacity " + std::to_string(b.capacity) + ", expected `period` " + std::to_string(period);
  if (b.count != b.capacity)
    return "`buffer` holds " + std::to_string(b.count) + " values, expected a full window of " +
           std::to_string(b.capacity);
  if (!same_value(state.prev_real, real.back())) return "`prev_real` is not the last value of `real`";
  const std::vector<double> changes = b.to_vec();
  for (std::size_t i = 0; i < changes.size(); ++i)
    if (!same_value(changes[i], std::fabs(real[i + 1] - real[i])))
      return "`buffer` does not hold the changes of `real`";
  const std::span<const double> window = std::span<const double>(real).subspan(1);
  std::string e = extremes::check_full_window(state.min_state, window, "min_state");
  if (e.empty()) e = extremes::check_full_window(state.max_state, window, "max_state");
  return e;
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}

// The kept p + 1 inputs carry the windows into the chunk. An empty chunk is
// NotEnoughData; a state assembled by hand whose shape does not fit its period
// (the reader refuses such texts) is InvalidIndicatorState; both leave the
// state as it was.
Result<std::vector<OutVec>> batch(IndicatorState& state, Inputs inputs, Flags optional_outputs) {
  OVIRA_CHECK(inputs.size() == kInputs);
  if (inputs[0].empty()) return IndicatorError::NotEnoughData;
  if (!state.usable()) return IndicatorError::InvalidIndicatorState;
  return drivers::continue_lookback_state<Desc>(state, inputs, optional_outputs);
}

std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::vhf
