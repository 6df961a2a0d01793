// WILLR and the Donchian channel: their public states, the state checks, the
// entry points and the batch forms. The lane kernels are compiled here, once
// per lane count, and shared by every batch capacity.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/window_range/donchianchannel.hpp"
#include "indicators/window_range/willr.hpp"

namespace ovira {
namespace {

std::vector<double> last_values(Series s, std::uint64_t k) {
  OVIRA_CHECK(k <= static_cast<std::uint64_t>(s.size()));
  return std::vector<double>(s.end() - static_cast<std::ptrdiff_t>(k), s.end());
}

std::string count_problem(const char* field, std::size_t have, const char* what, std::uint64_t want) {
  return std::string("`") + field + "` holds " + std::to_string(have) + " values, expected " + what + " " +
         std::to_string(want);
}


// The continuation of a public state that keeps its windows (D::kept): an
// empty chunk is NotEnoughData and chunks of unequal length InvalidInputs; a
// state assembled by hand whose windows do not fit its period (the reader
// refuses such texts) is InvalidIndicatorState. Each leaves the state as it
// was.
template <class D>
Result<std::vector<OutVec>> continue_checked(typename D::Public& st, Inputs inputs, Flags optional_outputs) {
  OVIRA_CHECK(inputs.size() == D::kInputs);
  if (Status s = validate_inputs(inputs, 1); !s) return s.error();
  if (!st.usable()) return IndicatorError::InvalidIndicatorState;
  return drivers::continue_kept<D>(st, inputs, optional_outputs);
}
}  // namespace

namespace willr {

IndicatorState IndicatorState::make(const State& s, Series high, Series low, std::uint64_t p) {
  return IndicatorState{s, last_values(high, p), last_values(low, p), p};
}

std::string IndicatorState::json_check() const {
  if (period == 0) return "`period` is 0, expected at least 1";
  if (static_cast<std::uint64_t>(high.size()) != period) return count_problem("high", high.size(), "`period`", period);
  if (static_cast<std::uint64_t>(low.size()) != period) return count_problem("low", low.size(), "`period`", period);
  return state.check_full(high, low);
}

bool IndicatorState::usable() const noexcept {
  return period >= 1 && static_cast<std::uint64_t>(high.size()) == period &&
         static_cast<std::uint64_t>(low.size()) == period && state.min_state.trail < period &&
         state.max_state.trail < period;
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}

// The kept highs and lows supply the windows of the first new bars; the
// close is read at the new bars only.
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  return continue_checked<Desc>(st, inputs, optional_outputs);
}

std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace willr

namespace donchianchannel {

IndicatorState IndicatorState::make(const State& s, Series high, Series low, std::uint64_t period,
                                    std::uint64_t keep) {
  return IndicatorState{last_values(high, keep), last_values(low, keep), s, {period, keep}};
}

std::string IndicatorState::json_check() const {
  const std::uint64_t p = period(), n = kept();
  if (p == 0) return "`periods`[0] is 0, expected at least 1";
  if (n != p - 1) return "`periods`[1] " + std::to_string(n) + " must be `periods`[0] - 1 = " + std::to_string(p - 1);
  if (static_cast<std::uint64_t>(high.size()) != n) return count_problem("high", high.size(), "`periods`[1]", n);
  if (static_cast<std::uint64_t>(low.size()) != n) return count_problem("low", low.size(), "`periods`[1]", n);
  return state.check_kept(high, low, n);
}

bool IndicatorState::usable() const noexcept {
  const std::uint64_t p = period(), n = kept();
  return p >= 1 && n == p - 1 && static_cast<std::uint64_t>(high.size()) == n &&
         static_cast<std::uint64_t>(low.size()) == n && state.min_state.trail <= n && state.max_state.trail <= n;
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}

// The kept p - 1 highs and lows and the new bars form every window.
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  return continue_checked<Desc>(st, inputs, optional_outputs);
}

std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace donchianchannel
}  // namespace ovira
