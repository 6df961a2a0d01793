#pragma once
// ATR, the average true range: Wilder's smoothing of the true range.
//
// Inputs high, low, close; option period; output `atr` (the first value for
// bar p), optional output `tr` (the first value for bar 1).
//
// atr::State is a building block: NATR keeps it as its own state, and the
// channel, stop and directional indicators embed it (key "wilders_state" /
// "tr_state" inside it). They build it with State::warm_up and advance it with
// State::update (the average) or State::update_sum (the running sum kept by
// the directional indicators); their lane kernels move it in and out of lanes
// with atr::load_states / atr::store_states and step it with SimdState::step
// or SimdState::step_sum, which are the same arithmetic.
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
#include "indicators/drivers/options.hpp"
#include "indicators/moving_averages/wilders.hpp"
#include "indicators/true_range/tr.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::atr {

// Lane form of L ATR states. With L = 1 (V = double) it is the scalar step
// itself: State::update runs through it, so every form rounds alike.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  tr::SimdState<L> tr_state;
  wilders::SimdState<L> wilders_state;

  // One bar of the average: tr = the bar's true range;
  // atr = fma(atr, multiplier, tr * inv_multiplier). Returns the new ATR.
  V step(const V& high, const V& low, const V& close, V& tr) {
    tr = tr_state.update(high, low, close);
    return wilders::step(wilders_state.wilders, wilders_state.multiplier, wilders_state.inv_multiplier, tr);
  }
  // One bar of the running sum: sum = fma(sum, multiplier, tr).
  V step_sum(const V& high, const V& low, const V& close, V& tr) {
    tr = tr_state.update(high, low, close);
    wilders_state.wilders = fmadd(wilders_state.wilders, wilders_state.multiplier, tr);
    return wilders_state.wilders;
  }
};

// The ATR state: the smoothed true range (or, for callers of the sum mode,
// the running sum) with the weights of the period, and the last close. The
// period lives only in the weights.
struct State {
  wilders::State wilders_state;  // wilders = current ATR, multiplier (p-1)/p, inv_multiplier 1 - multiplier
  tr::State tr_state;            // close of the last bar consumed

  // Consumes bars 0 .. p-1: TR_0 = high[0] - low[0], TR_i the true range of
  // bar i against close[i-1] (written to tr_out[i-1] when tr_out is not
  // empty; it then holds at least p - 1 values). wilders = (TR_0 + ... +
  // TR_{p-1}) / p, or the plain sum when `sum` is set. Needs 1 <= p <= len.
  static State warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut tr_out, bool sum);

  // One bar of the average; returns the new ATR and sets `tr`.
  double update(double high, double low, double close, double& tr) {
    SimdState<1> s = lanes();
    const double a = s.step(high, low, close, tr);
    keep(s);
    return a;
  }
  double update(double high, double low, double close) {
    double tr;
    return update(high, low, close, tr);
  }
  // One bar of the running sum; returns the new sum and sets `tr`.
  double update_sum(double high, double low, double close, double& tr) {
    SimdState<1> s = lanes();
    const double a = s.step_sum(high, low, close, tr);
    keep(s);
    return a;
  }

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("wilders_state", &State::wilders_state),
                           json::field("tr_state", &State::tr_state));
  }

 private:
  SimdState<1> lanes() const {
    return {{tr_state.prev_close},
            {wilders_state.wilders, wilders_state.multiplier, wilders_state.inv_multiplier}};
  }
  void keep(const SimdState<1>& s) {
    tr_state.prev_close = s.tr_state.prev_close;
    wilders_state.wilders = s.wilders_state.wilders;
  }
};
using IndicatorState = State;

// Gathers up to L ATR states (lanes beyond refs.size() hold 0.0).
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {tr::load_states<L>(project_states(refs, &State::tr_state)),
          wilders::load_states<L>(project_states(refs, &State::wilders_state))};
}
// Writes back what a step changes: the ATR (or sum) and the last close.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  tr::store_states<L>(s.tr_state, project_states(refs, &State::tr_state));
  wilders::store_states<L>(s.wilders_state, project_states(refs, &State::wilders_state));
}

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = atr::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call, two steps at a time: the step is about nine
  // vector operations, so at 4 lanes the loop runs at the same operations
  // per lane and bar and only adds lane views that spill.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = atr::kInputs, kOutputs = atr::kOutputs,
                               kOptionalOutputs = atr::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `tr` starts at bar 1: its first p - 1 values come from the warm-up.
  static std::uint64_t lead(const Params& q, std::size_t m) { return m == 1 ? q.period - 1 : 0; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, lead[1], false);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto atr_out = io.output(0), tr_out = io.output(1);
    typename SimdState<L>::V tr;
    std::size_t i = 0;
    if constexpr (L > 1 && !Io::kSharedInput) {
      // By asset, two steps at a time: each lane's two bars of an input in
      // one load, of an output in one store.
      for (; i + 2 <= io.steps; i += 2) {
        typename SimdState<L>::V h0, h1, l0, l1, c0, c1, tr1;
        high.pair(i, h0, h1);
        low.pair(i, l0, l1);
        close.pair(i, c0, c1);
        const auto a0 = s.step(h0, l0, c0, tr);
        const auto a1 = s.step(h1, l1, c1, tr1);
        atr_out.put_pair(i, a0, a1);
        if (tr_out.enabled()) tr_out.put_pair(i, tr, tr1);
      }
    }
    if (tr_out.enabled()) {
      for (; i < io.steps; ++i) {
        atr_out.put(i, s.step(high[i], low[i], close[i], tr));
        tr_out.put(i, tr);
      }
    } else {
      for (; i < io.steps; ++i) atr_out.put(i, s.step(high[i], low[i], close[i], tr));
    }
    store_states<L>(s, io.states);
  }
};

// Whole input: [atr (len - p), tr (len - 1, when flag 0 is set)] and the
// final state. A period below 1 or NaN: InvalidOptions; len <= p:
// NotEnoughData; low or close of another length: InvalidInputs.
// Continuation: one atr (and tr) per new bar. Empty chunk: NotEnoughData.
// p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::atr
