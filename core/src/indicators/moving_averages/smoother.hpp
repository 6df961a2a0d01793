#pragma once
// The exponential smoother behind EMA and Wilders: one running value, a weight
// on the previous value and a weight on the new input. The two differ only in
// their weights, their warm-up and the names of their fields, so each keeps
// its own State (its JSON keys) and lane form (the names embedders use), and
// both share the step and the descriptor below.
#include <cstddef>
#include <cstdint>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"

namespace ovira::smoother {

// One bar: the product with the new input rounded first, then the weighted
// previous value added in one fused multiply-add. One template over the lane
// type, so the whole-input loop, the continuation and every lane of both
// batch forms round alike.
template <class V>
inline V step(V& value, const V& previous_weight, const V& new_weight, const V& x) {
  value = fmadd(value, previous_weight, x * new_weight);
  return value;
}

// The descriptor half shared by EMA, Wilders, RSI and the Ehlers high-pass
// filter and super smoother: options [period], a
// warm-up State::warm_up(x, p) over the first inputs, output 0 at bar p (a
// descriptor may move it with its own need and cursor), no window (each bar
// reads only itself) and a public state that is the core state. Self declares
// State, Public and the counts; State's namespace declares the lane form
// (whose update(x) is the step) with load_states<L> / store_states<L>, which
// the kernel finds through its states.
template <class Self>
struct SmootherDesc : drivers::OptionsOf<drivers::PeriodParams> {
  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // (Deduced and templated: the descriptor and its State are not complete
  // yet where these are declared.)
  static auto warm_up(Inputs in, const Params& q) { return Self::State::warm_up(in[0], q.period); }
  template <class S>
  static S finish(Inputs, S&& s, const Params&) {
    return s;
  }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    auto s = load_states<L>(io.states);
    const auto x = io.fresh(0);
    const auto out = io.output(0);
    for (std::size_t i = 0; i < io.steps; ++i) out.put(i, s.update(x[i]));
    store_states<L>(s, io.states);
  }
};

}  // namespace ovira::smoother
