#pragma once
// Pieces shared by the window indicators (SMA, WMA, SMA envelope, MD, STDDEV,
// BBANDS, ...): the public state that keeps the last `period` inputs next to a
// core state, and the lane references to a state embedded in another one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/error.hpp"
#include "common/series.hpp"
#include "json/record.hpp"

namespace ovira::dispersion {

// {"real", "state", "period"}: the last `period` inputs, oldest first, and the
// core state after the newest of them. The continuation pairs each new bar
// with the bar `period` bars before it, taken from `real` while the window
// still reaches into it.
//
// The keys come in that order, or as {"real", "period", "state"} with
// kPeriodFirst. A core state may add to the reader's checks and fill what its
// text leaves out from the window, once the window checks have passed:
//   static std::string window_check(const Core&, const std::vector<double>& real);  // "" when fine
//   static void window_derive(Core&, const std::vector<double>& real);
template <class Core, bool kPeriodFirst = false>
struct WindowState {
  std::vector<double> real;
  Core state{};
  std::uint64_t period = 0;

  // The state after a run over x that ended with `core` (x holds at least p
  // values).
  static WindowState make(Series x, const Core& core, std::uint64_t p) {
    OVIRA_CHECK(p <= x.size());
    return {std::vector<double>(x.end() - static_cast<std::ptrdiff_t>(p), x.end()), core, p};
  }

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    if constexpr (kPeriodFirst)
      return std::make_tuple(json::field("real", &WindowState::real), json::field("period", &WindowState::period),
                             json::field("state", &WindowState::state));
    else
      return std::make_tuple(json::field("real", &WindowState::real), json::field("state", &WindowState::state),
                             json::field("period", &WindowState::period));
  }
  // The continuation needs a window of exactly `period` values, and a period
  // of at least 1 (no option set produces 0).
  std::string json_check() const {
    if (period == 0) return "`period` is 0, expected at least 1";
    if (real.size() != period)
      return "`real` holds " + std::to_string(real.size()) + " values, expected `period` " + std::to_string(period);
    if constexpr (requires { Core::window_check(state, real); }) return Core::window_check(state, real);
    return {};
  }
  void json_derive() {
    if constexpr (requires { Core::window_derive(state, real); }) Core::window_derive(state, real);
  }
};

// Lane references to the `member` of each referenced state: what an embedded
// state's load_states / store_states take. Indexable like the group's own
// references, with the same count (at most L).
template <class Inner, std::size_t L>
struct InnerRefs {
  std::array<Inner*, L> at{};
  std::size_t n = 0;
  std::size_t size() const noexcept { return n; }
  Inner* operator[](std::size_t l) const noexcept { return at[l]; }
};

template <std::size_t L, class Refs, class Outer, class Inner>
InnerRefs<Inner, L> inner_refs(const Refs& refs, Inner Outer::*member) {
  InnerRefs<Inner, L> r;
  r.n = refs.size();
  OVIRA_CHECK(r.n <= L);
  for (std::size_t l = 0; l < r.n; ++l) r.at[l] = &(refs[l]->*member);
  return r;
}

}  // namespace ovira::dispersion
