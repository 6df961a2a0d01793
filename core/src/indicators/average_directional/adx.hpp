#pragma once
// ADX, Wilder's average directional index: the Wilder average of DX, the
// strength of a trend whatever its direction (0 to 100).
//
// Inputs high, low, close; option period; output `adx` (the first value for
// bar 2p - 1); optional outputs `dx`, `atr` (the first value for bar p) and
// `tr` (the first value for bar 1).
//
// adx::State is a building block: ADXR embeds it (key "adx_state"). It keeps
// the DI state of DX ("dx_state": the DM sums and the running SUM of the true
// range) and the Wilder average of DX ("wilders_state"). Build it with
// State::warm_up, advance it with State::update; lane kernels move it with
// adx::load_states / adx::store_states and step it with SimdState::step, the
// same arithmetic: DI's step, dx::value, the Wilders step.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/directional/di.hpp"
#include "indicators/directional/dx.hpp"
#include "indicators/drivers/bar_pairs.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/moving_averages/wilders.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::adx {

// Lane form of L ADX states; with L = 1 (V = double) it is the scalar step.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  di::SimdState<L> dx_state;
  wilders::SimdState<L> wilders_state;

  // One bar: the DI sums (the bar's true range set in `tr`), the bar's DX
  // (set in `dx`), then adx = fma(adx, (p - 1) / p, dx * (1 - (p - 1) / p)).
  // Returns the new ADX.
  V step(const V& high, const V& low, const V& close, V& tr, V& dx) {
    dx_state.step(high, low, close, tr);
    dx = dx::value(dx_state.di_state.dmup, dx_state.di_state.dmdown);
    return wilders_state.update(dx);
  }
  // The optional `atr` output: the true-range sum times 1 - (p - 1) / p.
  V atr() const { return dx_state.atr(); }
};

// The one-lane step two bars at a time (whole input, continuation): DI's
// di::TwoBars, the DX of both bars as the two lanes of one vector, then the
// average bar by bar. The same bits as SimdState<1>::step.
struct TwoBars {
  di::TwoBars di;
  double adx, weight;  // the ADX and its weight (p - 1) / p
  Lanes<2> new_weight;  // 1 - (p - 1) / p in both lanes
  Lanes<2> atr_weight;  // the weight of the `atr` output in both lanes

  explicit TwoBars(const SimdState<1>& s)
      : di(s.dx_state),
        adx(s.wilders_state.wilders),
        weight(s.wilders_state.multiplier),
        new_weight(Lanes<2>::splat(s.wilders_state.inv_multiplier)),
        atr_weight(Lanes<2>::splat(s.dx_state.atr_state.wilders_state.inv_multiplier)) {}
  // Two bars (lane 0 the earlier): cur = (high, low, close), prev the same
  // of the bars before. Returns the ADX after each; sets their DX, true-range
  // sums and true ranges.
  OVIRA_INLINE Lanes<2> step(const std::array<Lanes<2>, 3>& cur, const std::array<Lanes<2>, 3>& prev, Lanes<2>& dx,
                             Lanes<2>& trs, Lanes<2>& tr) {
    Lanes<2> up, down;
    di.step(cur, prev, up, down, trs, tr);
    dx = dx::value(up, down);
    const Lanes<2> x = dx * new_weight;
    const double first = fmadd(adx, weight, x.first());
    adx = fmadd(first, weight, x.second());
    return Lanes<2>::of(first, adx);
  }
  // The optional `atr` output from the true-range sums.
  Lanes<2> atr(const Lanes<2>& trs) const { return atr_weight * trs; }
  void keep(SimdState<1>& s, const std::array<double, 3>& last) const {
    di.keep(s.dx_state, last);
    s.wilders_state.wilders = adx;
  }
};

// The ADX state after bar t: the DI state of bar t and the ADX of bar t. The
// period lives only in the weights, one value in all three parts.
struct State {
  di::State dx_state;
  wilders::State wilders_state;  // wilders = ADX, multiplier (p-1)/p, inv_multiplier 1 - multiplier

  // Consumes bars 0 .. 2p-2 (at least 2p - 1 bars, p >= 1). The seed ADX is
  // the mean of the DX of bars p-1 .. 2p-2 (summed in bar order, divided by
  // p); it belongs to bar 2p - 2 and is no output. Each non-empty output
  // receives its values of those bars from element 0: `dx` and `atr` bars
  // p .. 2p-2 (p - 1 values), `tr` bars 1 .. 2p-2 (2p - 2 values).
  static State warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut dx_out, SeriesMut atr_out,
                       SeriesMut tr_out);

  // One bar: returns the new ADX and sets the bar's true range and DX.
  double update(double high, double low, double close, double& tr, double& dx) {
    SimdState<1> s = lane();
    const double a = s.step(high, low, close, tr, dx);
    keep(s);
    return a;
  }
  // The optional `atr` output of the last bar.
  double atr() const { return lane().atr(); }

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("dx_state", &State::dx_state),
                           json::field("wilders_state", &State::wilders_state));
  }
  // One period for the DX sums and their average: a text whose weights
  // differ describes no ADX state.
  std::string json_check() const {
    if (wilders_state.multiplier == dx_state.di_state.multiplier &&
        wilders_state.inv_multiplier == dx_state.atr_state.wilders_state.inv_multiplier)
      return {};
    return "the weights of `wilders_state` differ from those of `dx_state` (one period for both)";
  }

 private:
  SimdState<1> lane() const;
  void keep(const SimdState<1>& s);
};
using IndicatorState = State;

// Gathers up to L ADX states (lanes beyond refs.size() hold 0.0).
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {di::load_states<L>(project_states(refs, &State::dx_state)),
          wilders::load_states<L>(project_states(refs, &State::wilders_state))};
}
// Writes back what a step changes (the sums, the last bar, the ADX).
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  di::store_states<L>(s.dx_state, project_states(refs, &State::dx_state));
  wilders::store_states<L>(s.wilders_state, project_states(refs, &State::wilders_state));
}

// (load_states only reads the state it is handed.)
inline SimdState<1> State::lane() const {
  const std::array<State*, 1> self{const_cast<State*>(this)};
  return load_states<1>(self);
}
inline void State::keep(const SimdState<1>& s) {
  const std::array<State*, 1> self{this};
  store_states<1>(s, self);
}

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 1, kOptionalOutputs = 3;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = adx::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: the twelve lane fields of 4 lanes spill.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = adx::kInputs, kOutputs = adx::kOutputs,
                               kOptionalOutputs = adx::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_mul(q.period, 2); }
  static std::uint64_t cursor(const Params& q) { return sat_sub(sat_mul(q.period, 2), 1); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Outputs adx, dx, atr, tr: `dx` and `atr` start at bar p, `tr` at bar 1.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 1 || m == 2 ? sat_sub(q.period, 1) : m == 3 ? sat_sub(sat_mul(q.period, 2), 2) : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, lead[1], lead[2], lead[3]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto adx_out = io.output(0), dx_out = io.output(1), atr_out = io.output(2), tr_out = io.output(3);
    typename SimdState<L>::V tr, dx;
    std::size_t i = 0;
    if constexpr (L == 1) {
      TwoBars t(s);
      std::array<double, 3> last{s.dx_state.di_state.prev_high, s.dx_state.di_state.prev_low,
                                 s.dx_state.atr_state.tr_state.prev_close};
      const auto bars = [&](std::size_t j, const auto& cur, const auto& prev) OVIRA_INLINE_LAMBDA {
        Lanes<2> d, trs, r;
        t.step(cur, prev, d, trs, r).store(adx_out.at[0] + j);
        if (dx_out.enabled()) d.store(dx_out.at[0] + j);
        if (atr_out.enabled()) t.atr(trs).store(atr_out.at[0] + j);
        if (tr_out.enabled()) r.store(tr_out.at[0] + j);
      };
      i = drivers::bar_pairs<3>({high.at[0], low.at[0], close.at[0]}, last, io.steps, bars);
      t.keep(s, last);
    }
    if (!dx_out.enabled() && !atr_out.enabled() && !tr_out.enabled()) {
      for (; i < io.steps; ++i) adx_out.put(i, s.step(high[i], low[i], close[i], tr, dx));
    } else {
      for (; i < io.steps; ++i) {
        adx_out.put(i, s.step(high[i], low[i], close[i], tr, dx));
        if (dx_out.enabled()) dx_out.put(i, dx);
        if (atr_out.enabled()) atr_out.put(i, s.atr());
        if (tr_out.enabled()) tr_out.put(i, tr);
      }
    }
    store_states<L>(s, io.states);
  }
};

// Whole input: [adx (len - 2p + 1), dx (len - p, flag 0), atr (len - p,
// flag 1), tr (len - 1, flag 2)] and the final state. A period below 1 or
// not finite: InvalidOptions; len < 2p: NotEnoughData; low or close of
// another length: InvalidInputs. Continuation: one value of each output per
// new bar. Empty chunk: NotEnoughData. min_data: 2p, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::adx
