// The Ichimoku cloud: its public state, the state checks, the warm-up, the
// entry points and the batch forms (lane kernels compiled once per lane count).
#include "indicators/ichimoku/ichimoku.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"

namespace ovira::ichimoku {
namespace {

using extremes::MaxCmp;
using extremes::MinCmp;

std::vector<double> last_values(Series s, std::uint64_t k) {
  OVIRA_CHECK(k <= static_cast<std::uint64_t>(s.size()));
  return std::vector<double>(s.end() - static_cast<std::ptrdiff_t>(k), s.end());
}

// One window pair over the first `bars` bars: warmed up over its older part,
// then slid to the last of those bars; when `to` is given (room for
// bars - n values), the midpoint of every window on the way.
void warm_pair(Series high, Series low, std::size_t bars, std::uint64_t n, MinState& lo, MaxState& hi, double* to,
               std::vector<double>& scratch) {
  const extremes::MinMax p = extremes::MinMax::warm_up(high, low, n);
  lo = p.min_state;
  hi = p.max_state;
  if (!to) return;
  scratch.resize(bars - static_cast<std::size_t>(n));
  extremes::slide<MinCmp>(low.first(bars), n, to, lo);
  extremes::slide<MaxCmp>(high.first(bars), n, scratch.data(), hi);
  donchianchannel::midpoints(to, scratch.data(), to, scratch.size());
}

std::string window_problem(const char* key, std::string p) { return p.empty() ? p : "`" + std::string(key) + "`: " + p; }

}  // namespace

// The short and medium windows slide over bars s - 1 .. 2l - 2 and l - 1 ..
// 2l - 2, giving the lead of conversion and base; the long window is warmed
// up over bars 0 .. 2l - 2. All six are then positioned at bar 2l - 2.
State Desc::warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
  const std::size_t bars = static_cast<std::size_t>(q.two_l - 1);
  State st;
  std::vector<double> scratch;
  warm_pair(in[0], in[1], bars, q.s - 1, st.short_min_state, st.short_max_state, lead[0].data(), scratch);
  warm_pair(in[0], in[1], bars, q.l - 1, st.medium_min_state, st.medium_max_state, lead[1].data(), scratch);
  warm_pair(in[0], in[1], bars, q.two_l - 1, st.long_min_state, st.long_max_state, nullptr, scratch);
  if (!lead[4].empty()) std::copy(in[2].begin(), in[2].begin() + static_cast<std::ptrdiff_t>(bars), lead[4].begin());
  return st;
}

IndicatorState IndicatorState::make(const State& s, Series high, Series low, std::uint64_t short_p,
                                    std::uint64_t long_p) {
  const std::uint64_t two_l = 2 * long_p;
  return IndicatorState{{{{short_p, short_p - 1}, {long_p, long_p - 1}, {two_l, two_l - 1}}},
                        last_values(high, two_l - 1),
                        last_values(low, two_l - 1),
                        s};
}

namespace {
// The shape checks that json_check reports and usable() requires; "" when
// the periods and kept lengths fit.
std::string shape_problem(const IndicatorState& st) {
  const Periods& p = st.periods;
  const std::uint64_t s = p[0][0], l = p[1][0];
  if (s == 0) return "`periods`[0][0] is 0, expected at least 1";
  if (l < s) return "`periods`[1][0] " + std::to_string(l) + " is below `periods`[0][0] " + std::to_string(s);
  if (l > (kCountMax >> 2)) return "`periods`[1][0] " + std::to_string(l) + " is too large";
  if (p[0][1] != s - 1 || p[1][1] != l - 1 || p[2][0] != 2 * l || p[2][1] != 2 * l - 1)
    return "`periods` must be [[s, s - 1], [l, l - 1], [2l, 2l - 1]]";
  const std::uint64_t n = 2 * l - 1;
  if (static_cast<std::uint64_t>(st.high.size()) != n)
    return "`high` holds " + std::to_string(st.high.size()) + " values, expected `periods`[2][1] " + std::to_string(n);
  if (static_cast<std::uint64_t>(st.low.size()) != n)
    return "`low` holds " + std::to_string(st.low.size()) + " values, expected `periods`[2][1] " + std::to_string(n);
  return {};
}
}  // namespace

std::string IndicatorState::json_check() const {
  if (std::string p = shape_problem(*this); !p.empty()) return p;
  const std::size_t n = high.size(), s = static_cast<std::size_t>(periods[0][0]),
                    l = static_cast<std::size_t>(periods[1][0]);
  const std::span<const double> h(high), lo(low);
  // The short and medium windows lie wholly in the kept bars; the long one
  // reaches one bar further back.
  if (std::string p = extremes::check_full_window(state.short_min_state, lo.last(s), "short_min_state"); !p.empty())
    return p;
  if (std::string p = extremes::check_full_window(state.short_max_state, h.last(s), "short_max_state"); !p.empty())
    return p;
  if (std::string p = extremes::check_full_window(state.medium_min_state, lo.last(l), "medium_min_state"); !p.empty())
    return p;
  if (std::string p = extremes::check_full_window(state.medium_max_state, h.last(l), "medium_max_state"); !p.empty())
    return p;
  if (std::string p = window_problem("long_min_state", extremes::check_window(state.long_min_state, lo, n));
      !p.empty())
    return p;
  return window_problem("long_max_state", extremes::check_window(state.long_max_state, h, n));
}

bool IndicatorState::usable() const noexcept {
  if (!shape_problem(*this).empty()) return false;
  const std::uint64_t s = periods[0][0], l = periods[1][0], n = 2 * l - 1;
  return state.short_min_state.trail < s && state.short_max_state.trail < s && state.medium_min_state.trail < l &&
         state.medium_max_state.trail < l && state.long_min_state.trail <= n && state.long_max_state.trail <= n;
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}

// The kept 2l - 1 highs and lows supply every window's older bars; the close
// is read at the new bars only. An empty chunk is NotEnoughData, chunks of
// unequal length InvalidInputs, and a state assembled by hand whose kept
// bars do not fit its periods (the reader refuses such texts)
// InvalidIndicatorState; each leaves the state as it was.
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  OVIRA_CHECK(inputs.size() == kInputs);
  if (Status s = validate_inputs(inputs, 1); !s) return s.error();
  if (!st.usable()) return IndicatorError::InvalidIndicatorState;
  const std::uint64_t l = st.periods[1][0];
  const Params q{st.periods[0][0], l, 2 * l, 0};
  return drivers::continue_windows<Desc>(st.state, {&st.high, &st.low, nullptr}, st.kept(), inputs,
                                         optional_outputs, &q);
}

std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::ichimoku
