#pragma once
// RSI, the relative strength index: Wilder's smoothing of the bar-to-bar
// gains and losses, and 100 * avg_gain / (avg_loss + avg_gain).
//
// Input real; option period; output `rsi`, the first value for bar p + 1 (the
// value the seed averages alone would give at bar p is not output).
//
// The two averages are a pair of Wilders smoothers (lane 0 the gains, lane 1
// the losses), each with its own weights, stepped with the Wilders step:
//   gain = max(d, 0), loss = max(-d, 0)    (0 for a NaN difference)
//   avg  = fma(avg, multiplier, gain * inv_multiplier)
//   rsi  = (avg_gain / (avg_loss + avg_gain)) * 100   (0/0 is NaN: no guard)
//
// rsi::State is a building block: STOCHRSI embeds it in its own state, builds
// it with State::warm_up and steps it with State::update (scalar code) or
// SimdState::update (every lane width; the same arithmetic), moving it in and
// out of lanes with rsi::load_states / store_states.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/moving_averages/smoother.hpp"
#include "indicators/moving_averages/wilders.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::rsi {

// Two Wilders smoothers side by side: element 0 the average gain, element 1
// the average loss. JSON {"ema":[g,l],"multiplier":[m,m],"inv_multiplier":[i,i]}:
// an object only, every key exactly once, no other key.
struct WildersPair {
  std::array<double, 2> wilders{};         // the averages (key "ema")
  std::array<double, 2> multiplier{};      // weight of the previous average, (p - 1) / p
  std::array<double, 2> inv_multiplier{};  // weight of the new value, 1 - multiplier

  static constexpr json::Rules json_rules{"struct SimdState", false, json::Unknown::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("ema", &WildersPair::wilders),
                           json::field("multiplier", &WildersPair::multiplier),
                           json::field("inv_multiplier", &WildersPair::inv_multiplier));
  }
};

struct State {
  WildersPair wilders_state;
  double prev_real = 0.0;  // the last input consumed
  json::Unit state;

  // Consumes x[0] .. x[p] (x holds at least p + 1 values, p >= 1): the gains
  // and losses of the first p differences summed in order from +0.0 and
  // divided by p; the Wilders weights of p in both elements.
  static State warm_up(Series x, std::uint64_t p);
  // One bar in scalar code (the lane step with one lane); returns its RSI.
  double update(double x);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("wilders_state", &State::wilders_state),
                           json::field("prev_real", &State::prev_real), json::field("state", &State::state));
  }
};
// RSI's public state is its core state.
using IndicatorState = State;

// The RSI of a pair of averages: (avg_gain / (avg_loss + avg_gain)) * 100.
template <class V>
OVIRA_INLINE V value(const V& avg_gain, const V& avg_loss) {
  return (avg_gain / (avg_loss + avg_gain)) * splat<V>(100.0);
}

// L RSI states in lane form; with L = 1 (V = double) the scalar step itself.
// Each average keeps its own weights, as the scalar state does.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  V avg_gain, gain_multiplier, gain_inv_multiplier;
  V avg_loss, loss_multiplier, loss_inv_multiplier;
  V prev_real;

  // One bar; returns its RSI.
  V update(const V& x) {
    const V d = x - prev_real;
    const V zero = splat<V>(0.0);
    wilders::step(avg_gain, gain_multiplier, gain_inv_multiplier, vmax(d, zero));
    wilders::step(avg_loss, loss_multiplier, loss_inv_multiplier, vmax(-d, zero));
    prev_real = x;
    return value(avg_gain, avg_loss);
  }
};

// Gathers up to L states (lanes beyond refs.size() hold 0.0).
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  auto at = [&](auto member, std::size_t e) {
    return gather_with<L>(refs, [&](State& s) -> double& { return (s.wilders_state.*member)[e]; });
  };
  return {at(&WildersPair::wilders, 0),    at(&WildersPair::multiplier, 0), at(&WildersPair::inv_multiplier, 0),
          at(&WildersPair::wilders, 1),    at(&WildersPair::multiplier, 1), at(&WildersPair::inv_multiplier, 1),
          gather_field<L>(refs, &State::prev_real)};
}
// Writes back what a step changes: the two averages and the last input.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_with<L>(s.avg_gain, refs, [](State& t) -> double& { return t.wilders_state.wilders[0]; });
  scatter_with<L>(s.avg_loss, refs, [](State& t) -> double& { return t.wilders_state.wilders[1]; });
  scatter_field<L>(s.prev_real, refs, &State::prev_real);
}

inline double State::update(double x) {
  const std::array<State*, 1> self{this};
  SimdState<1> s = load_states<1>(self);
  const double r = s.update(x);
  store_states<1>(s, self);
  return r;
}

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// The smoother's descriptor (options, kernel, public state) with RSI's own
// layout: the warm-up consumes bars 0 .. p, so the first value is at bar p + 1.
struct Desc : smoother::SmootherDesc<Desc> {
  using State = rsi::State;
  using Public = IndicatorState;
  static constexpr bool kFma = true;  // its step fuses products with sums
  // 4 lanes per kernel call: seven lane values per state; wider groups
  // spill out of the registers.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr std::size_t kInputs = rsi::kInputs, kOutputs = rsi::kOutputs,
                               kOptionalOutputs = rsi::kOptionalOutputs;

  // p + 2 bars give the first value (bar p + 1).
  static std::uint64_t need(const Params& q) { return sat_add(q.period, 2); }
  static std::uint64_t cursor(const Params& q) { return sat_add(q.period, 1); }

  // The smoother's kernel, with the one-lane run two bars at a time.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto x = io.fresh(0);
    const auto out = io.output(0);
    std::size_t i = 0;
    if constexpr (L == 1) i = two_bars(s, x.at[0], out.at[0], io.steps);
    for (; i < io.steps; ++i) out.put(i, s.update(x[i]));
    store_states<L>(s, io.states);
  }

  // One lane, two bars at a time: a bar's change, gain and loss and their
  // products with the new-value weights do not depend on the bars before it,
  // so two bars form them as the two lanes of one vector, and their two RSI
  // values share one division. The averages go bar by bar as one pair (the
  // gain in lane 0, the loss in lane 1), one fused multiply-add per bar for
  // both. The operations of SimdState::update per bar and per average, in its
  // order. Returns the bars done (an even number; a last odd bar is left to
  // update), with `s` after them.
  static std::size_t two_bars(SimdState<1>& s, const double* x, double* out, std::size_t steps) {
    using P = Lanes<2>;
    if (steps < 2) return 0;
    const P zero = P::splat(0.0);
    const P gain_weight = P::splat(s.gain_inv_multiplier), loss_weight = P::splat(s.loss_inv_multiplier);
    const P weights = P::of(s.gain_multiplier, s.loss_multiplier);
    P avgs = P::of(s.avg_gain, s.avg_loss);
    P last = P::splat(s.prev_real);  // the high lane: the input before the pair
    std::size_t i = 0;
    for (; i + 2 <= steps; i += 2) {
      const P xn = P::load(x + i);
      const P d = xn - P::straddle(last, xn);
      last = xn;
      const P g = vmax(d, zero) * gain_weight, l = vmax(-d, zero) * loss_weight;
      // Bar i from the low lanes, bar i + 1 from the high lanes.
      const P avgs0 = fmadd(avgs, weights, P::lows(g, l));
      avgs = fmadd(avgs0, weights, P::highs(g, l));
      value(P::lows(avgs0, avgs), P::highs(avgs0, avgs)).store(out + i);
    }
    s.avg_gain = avgs.first();
    s.avg_loss = avgs.get(1);
    s.prev_real = x[i - 1];
    return i;
  }
};

// Whole input: [rsi (len - p - 1)] and the final state. A period below 1 or
// NaN: InvalidOptions; fewer than p + 2 values: NotEnoughData.
// Continuation: one rsi per new bar. Empty chunk: NotEnoughData.
// min_data: p + 2, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::rsi
