#pragma once
// DM, Wilder's directional movement: the running sums of the upward moves
// (`plus_dm`) and of the downward moves (`minus_dm`) of a high/low series.
//
// Inputs high, low; option period; outputs plus_dm, minus_dm (the first value
// for bar p); no optional outputs.
//
// dm::State is a building block. DI and DX keep it (key "di_state" of a
// di::State) and ADX/ADXR keep it through the DI state: build it with
// State::warm_up, advance it with State::update, move it into and out of lanes
// with dm::load_states / dm::store_states and step the lanes with
// SimdState::step. All of them run directional_moves below, so a bar gets the
// same bits in every form and every indicator.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/bar_pairs.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::dm {

// +0.0 where the mask is set, x elsewhere. The scalar form works on the bits,
// not with a branch: the comparisons of the moves are coin flips on market
// data, and a mispredicted branch per comparison would cost more than the
// whole step.
inline double zero_where(bool m, double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & (static_cast<std::uint64_t>(m) - 1u));
}
template <std::size_t L>
inline Lanes<L> zero_where(const Mask<L>& m, const Lanes<L>& x) {
  return select(m, Lanes<L>::splat(0.0), x);
}

// The moves of one bar against the previous one: up = high - prev_high,
// down = prev_low - low, then three lines in order, each seeing what the
// previous one left:
//   1. up < 0: up = 0;     otherwise up > down: down = 0
//   2. down < 0: down = 0; otherwise down > up: up = 0
//   3. up > down: down = 0; otherwise down > up: up = 0
// For numbers: the larger positive move counts, the other is 0, and two equal
// positive moves both count (an outside bar adds to both sums). A comparison
// with NaN is false, so a NaN move passes unchanged and reaches its sum, where
// it stays: NaN in, NaN out, never a 0 standing in for a missing price.
//
// Computed in the equivalent closed form: each move below 0 becomes 0, then
// the smaller of the two becomes 0. It gives the three lines' bits for every
// pair of doubles (zeros of either sign, infinities and NaN included; the
// tests compare the two over all of them), with four comparisons and no
// dependent branches. One definition for every form (V = double or
// Lanes<L>): the lanes make the same choices as the scalar code, NaN included.
template <class V>
inline void directional_moves(const V& high, const V& low, const V& prev_high, const V& prev_low, V& up, V& down) {
  const V zero = splat<V>(0.0);
  V u = high - prev_high, d = prev_low - low;
  u = zero_where(u < zero, u);
  d = zero_where(d < zero, d);
  const auto up_larger = u > d, down_larger = d > u;
  up = zero_where(down_larger, u);
  down = zero_where(up_larger, d);
}

// Lane form of L DM states; with L = 1 (V = double) it is the scalar step.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  V dmup, dmdown, multiplier, prev_high, prev_low;

  // One bar: the moves, the sums S = fma(S, (p - 1) / p, move), then this
  // bar becomes the previous one.
  void step(const V& high, const V& low) {
    V up, down;
    directional_moves(high, low, prev_high, prev_low, up, down);
    dmup = fmadd(dmup, multiplier, up);
    dmdown = fmadd(dmdown, multiplier, down);
    prev_high = high;
    prev_low = low;
  }
};

// The one-lane step two bars at a time (whole input, continuation). The
// moves of a bar depend on its prices and the previous bar's alone, so those
// of bars i and i + 1 run as the two lanes of one vector; the sums then move
// bar by bar as one vector (dmup, dmdown), lane by lane the fused step of
// SimdState<1>. Every value gets the same operations on the same operands as
// in SimdState<1>::step: the same bits.
struct TwoBars {
  Lanes<2> sums, weight;  // (dmup, dmdown); the weight (p - 1) / p in both lanes

  explicit TwoBars(const SimdState<1>& s)
      : sums(Lanes<2>::of(s.dmup, s.dmdown)), weight(Lanes<2>::splat(s.multiplier)) {}
  // Two bars (lane 0 the earlier) after the bars of prev_high, prev_low:
  // `up` gets the plus_dm after each, `down` the minus_dm.
  OVIRA_INLINE void step(const Lanes<2>& high, const Lanes<2>& low, const Lanes<2>& prev_high,
                         const Lanes<2>& prev_low, Lanes<2>& up, Lanes<2>& down) {
    Lanes<2> u, d;
    directional_moves(high, low, prev_high, prev_low, u, d);
    const Lanes<2> first = fmadd(sums, weight, Lanes<2>::lows(u, d));
    sums = fmadd(first, weight, Lanes<2>::highs(u, d));
    up = Lanes<2>::lows(first, sums);
    down = Lanes<2>::highs(first, sums);
  }
  // The sums back into the one-lane state, with the last bar's high and low.
  void keep(SimdState<1>& s, double high, double low) const {
    s.dmup = sums.first();
    s.dmdown = sums.second();
    s.prev_high = high;
    s.prev_low = low;
  }
};

// The DM state: the two running sums (sums, never divided by the period),
// their weight (p - 1) / p and the last bar's high and low. The period lives
// only in the weight.
struct State {
  double dmup = 0.0;        // plus_dm of the last bar
  double dmdown = 0.0;      // minus_dm of the last bar
  double multiplier = 0.0;  // (p - 1) / p; 0 for period 1
  double prev_high = 0.0;
  double prev_low = 0.0;
  json::Unit state;

  // Consumes bars 0 .. p-1 (fewer when the series are shorter): the moves of
  // bars 1 .. p-1 added plainly from 0, no weight. Needs at least one bar.
  static State warm_up(Series high, Series low, std::uint64_t p);

  // One bar: the new sums are dmup and dmdown.
  void update(double high, double low) {
    SimdState<1> s = lane();
    s.step(high, low);
    keep(s);
  }
  // The state as a one-lane SimdState, and back (what a step changes), for
  // the scalar steps of the states that embed this one.
  SimdState<1> lane() const { return {dmup, dmdown, multiplier, prev_high, prev_low}; }
  void keep(const SimdState<1>& s) {
    dmup = s.dmup;
    dmdown = s.dmdown;
    prev_high = s.prev_high;
    prev_low = s.prev_low;
  }

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("dmup", &State::dmup), json::field("dmdown", &State::dmdown),
                           json::field("multiplier", &State::multiplier), json::field("prev_high", &State::prev_high),
                           json::field("prev_low", &State::prev_low), json::field("state", &State::state));
  }
};
using IndicatorState = State;

// Gathers up to L DM states (lanes beyond refs.size() hold 0.0).
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::dmup), gather_field<L>(refs, &State::dmdown),
          gather_field<L>(refs, &State::multiplier), gather_field<L>(refs, &State::prev_high),
          gather_field<L>(refs, &State::prev_low)};
}
// Writes back what a step changes: the sums and the last high and low.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.dmup, refs, &State::dmup);
  scatter_field<L>(s.dmdown, refs, &State::dmdown);
  scatter_field<L>(s.prev_high, refs, &State::prev_high);
  scatter_field<L>(s.prev_low, refs, &State::prev_low);
}

inline constexpr std::size_t kInputs = 2, kOptions = 1, kOutputs = 2, kOptionalOutputs = 0;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = dm::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: the five lane fields of 8 lanes spill.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = dm::kInputs, kOutputs = dm::kOutputs,
                               kOptionalOutputs = dm::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], in[1], q.period); }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1);
    const auto plus = io.output(0), minus = io.output(1);
    std::size_t i = 0;
    if constexpr (L == 1) {
      TwoBars t(s);
      std::array<double, 2> last{s.prev_high, s.prev_low};
      const auto bars = [&](std::size_t j, const auto& cur, const auto& prev) OVIRA_INLINE_LAMBDA {
        Lanes<2> up, down;
        t.step(cur[0], cur[1], prev[0], prev[1], up, down);
        up.store(plus.at[0] + j);
        down.store(minus.at[0] + j);
      };
      i = drivers::bar_pairs<2>({high.at[0], low.at[0]}, last, io.steps, bars);
      t.keep(s, last[0], last[1]);
    } else if constexpr (!Io::kSharedInput) {
      // By asset, two steps at a time: each lane's two bars of an input in
      // one load, of an output in one store.
      for (; i + 2 <= io.steps; i += 2) {
        typename SimdState<L>::V h0, h1, l0, l1;
        high.pair(i, h0, h1);
        low.pair(i, l0, l1);
        s.step(h0, l0);
        const auto up0 = s.dmup, down0 = s.dmdown;
        s.step(h1, l1);
        plus.put_pair(i, up0, s.dmup);
        minus.put_pair(i, down0, s.dmdown);
      }
    }
    for (; i < io.steps; ++i) {
      s.step(high[i], low[i]);
      plus.put(i, s.dmup);
      minus.put(i, s.dmdown);
    }
    store_states<L>(s, io.states);
  }
};

// Whole input: [plus_dm, minus_dm] (len - p values each, the first for bar
// p) and the final state. A period below 1 or NaN: InvalidOptions; len <= p:
// NotEnoughData; low of another length: InvalidInputs.
// Continuation: one value of each per new bar. Empty chunk: NotEnoughData.
// min_data: p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::dm
