// STOCH: the warm-up, the public state and its checks, the entry points and
// the batch forms. The lane kernels are compiled here, once per lane count,
// and shared by every batch capacity.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/stochastic/stoch.hpp"

namespace ovira::stoch {
namespace {

std::vector<double> last_values(Series s, std::uint64_t k) {
  OVIRA_CHECK(k <= static_cast<std::uint64_t>(s.size()));
  return std::vector<double>(s.end() - static_cast<std::ptrdiff_t>(k), s.end());
}

std::string full_ring_problem(const char* key, const Buffer<double>& b) {
  if (b.capacity == 0) return std::string("`") + key + "` has capacity 0, expected at least 1";
  if (!b.full()) return std::string("`") + key + "` is not full";
  return {};
}

}  // namespace

State State::warm_up(Series high, Series low, Series close, std::uint64_t k, std::uint64_t s, std::uint64_t d,
                     SeriesMut k_out) {
  const std::uint64_t end = k + s + d;
  OVIRA_CHECK(k >= 1 && s >= 1 && d >= 1 && static_cast<std::uint64_t>(close.size()) >= end &&
              high.size() == close.size() && low.size() == close.size() &&
              static_cast<std::uint64_t>(k_out.size()) >= d);
  // The extremes of bars 0 .. k, then the window of k bars from bar k + 1 on.
  auto lo = extremes::WindowExtreme<extremes::MinCmp>::warm_up(low, k + 1);
  auto hi = extremes::WindowExtreme<extremes::MaxCmp>::warm_up(high, k + 1);
  SmoothingWarmUp sm(s, d);
  std::size_t j = 0;
  for (std::size_t t = static_cast<std::size_t>(k) + 1; t < static_cast<std::size_t>(end); ++t) {
    const std::size_t first = t + 1 - static_cast<std::size_t>(k);
    lo.update(low.subspan(first, static_cast<std::size_t>(k)), k);
    hi.update(high.subspan(first, static_cast<std::size_t>(k)), k);
    double slow;
    if (sm.push(percent_k(lo.extreme, hi.extreme, close[t]), slow)) k_out[j++] = slow;
  }
  OVIRA_CHECK(j == d);
  return State{std::move(sm.prev_k), std::move(sm.prev_d), lo, hi, sm.k_sum, sm.d_sum, sm.k_multiplier,
               sm.d_multiplier};
}

std::string State::json_check() const {
  if (std::string p = full_ring_problem("prev_k", prev_k); !p.empty()) return p;
  return full_ring_problem("prev_d", prev_d);
}

IndicatorState IndicatorState::make(const State& s, Series high, Series low, std::uint64_t k) {
  return IndicatorState{s, last_values(high, k), last_values(low, k), k};
}

std::string IndicatorState::json_check() const {
  if (k_period == 0) return "`k_period` is 0, expected at least 1";
  for (const auto& [key, w] : {std::pair{"high", &high}, std::pair{"low", &low}})
    if (static_cast<std::uint64_t>(w->size()) != k_period)
      return std::string("`") + key + "` holds " + std::to_string(w->size()) + " values, expected `k_period` " +
             std::to_string(k_period);
  if (std::string p = extremes::check_full_window(state.min_state, std::span<const double>(low), "min_state");
      !p.empty())
    return p;
  return extremes::check_full_window(state.max_state, std::span<const double>(high), "max_state");
}

bool IndicatorState::usable() const noexcept {
  const auto ring_ok = [](const Buffer<double>& b) {
    return b.capacity >= 1 && b.vals.size() == b.capacity && b.index < b.capacity;
  };
  return k_period >= 1 && static_cast<std::uint64_t>(high.size()) == k_period &&
         static_cast<std::uint64_t>(low.size()) == k_period && state.min_state.trail < k_period &&
         state.max_state.trail < k_period && ring_ok(state.prev_k) && ring_ok(state.prev_d);
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}

// The kept highs and lows supply the windows of the first new bars; the
// close is read at the new bars only. An empty chunk is NotEnoughData and
// chunks of unequal length InvalidInputs; a state assembled by hand that does
// not fit its k_period (the reader refuses such texts) is
// InvalidIndicatorState. Each leaves the state as it was.
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  OVIRA_CHECK(inputs.size() == kInputs);
  if (Status s = validate_inputs(inputs, 1); !s) return s.error();
  if (!st.usable()) return IndicatorError::InvalidIndicatorState;
  return drivers::continue_kept<Desc>(st, inputs, optional_outputs);
}

std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::stoch
