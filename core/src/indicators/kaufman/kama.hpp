#pragma once
// KAMA: Kaufman's adaptive moving average. The efficiency ratio of the last
// p bars (EF, on its embedded state) slides the smoothing constant between a
// fast (2/3) and a slow (2/31) one; optional output `ef`, the ratio itself.
//
// Per bar, after the efficiency-ratio step that gives er:
//   sc   = fma(fast - slow, er, slow)     (fast - slow formed once per call)
//   sq   = sc * sc
//   kama = fma(kama, 1 - sq, sq * x)
// Only these two are fused; 1 - sq and sq * x are rounded on their own.
//
// The warm-up reads bars 0 .. p: the ratio of bar p from EF's warm-up, and
// the average seeded with x[p-1] and stepped once with x[p], so the first
// output (bar p) is already a smoothed value. The lanes continue from bar
// p + 1.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/dispersion/window_state.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "indicators/kaufman/ef.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::kama {

inline constexpr double kFast = 2.0 / 3.0, kSlow = 2.0 / 31.0;

struct State {
  ef::State ef_state;      // the efficiency ratio's running sums
  double fast_ema = 0.0;   // 2/3
  double slow_ema = 0.0;   // 2/31
  double kama = 0.0;       // the newest average

  // Reads x[0] .. x[p] (p >= 1): the state after bar p, its average in
  // `value` and its ratio in `ratio`.
  static State warm_up(Series x, std::uint64_t p, double& value, double& ratio);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("ef_state", &State::ef_state), json::field("fast_ema", &State::fast_ema),
                           json::field("slow_ema", &State::slow_ema), json::field("kama", &State::kama));
  }
  // As EF's, on the embedded ratio state.
  static std::string window_check(const State& s, const std::vector<double>& real) {
    return ef::State::window_check(s.ef_state, real);
  }
  static void window_derive(State& s, const std::vector<double>& real) { ef::State::window_derive(s.ef_state, real); }
};

// The public streaming state: the last p inputs (oldest first), p and the
// core state, as {"real", "period", "state"}.
using IndicatorState = dispersion::WindowState<State, true>;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

// The average's step on the bar's ratio er.
template <class V>
OVIRA_INLINE V smooth(V& kama, const V& spread, const V& slow, const V& er, const V& x) {
  const V sc = fmadd(spread, er, slow);
  const V sq = sc * sc;
  kama = fmadd(kama, splat<V>(1.0) - sq, sq * x);
  return kama;
}

// The lane form of L kama::State values; `spread` = fast_ema - slow_ema.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  ef::SimdState<L> ef_state;
  V spread, slow, kama;
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  SimdState<L> s;
  s.ef_state = ef::load_states<L>(project_states(refs, &State::ef_state));
  s.slow = gather_field<L>(refs, &State::slow_ema);
  s.spread = gather_field<L>(refs, &State::fast_ema) - s.slow;
  s.kama = gather_field<L>(refs, &State::kama);
  return s;
}
// The constants stay as they were.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.kama, refs, &State::kama);
  ef::store_states<L>(s.ef_state, project_states(refs, &State::ef_state));
}

// The descriptor the generic drivers run (see drivers/window_desc.hpp); the
// layout is EF's.
struct Desc : drivers::WindowDesc<Desc> {
  using State = kama::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: wider groups spill the lane state out of the
  // registers.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = kama::kInputs, kOutputs = kama::kOutputs,
                               kOptionalOutputs = kama::kOptionalOutputs;

  static std::uint64_t cursor(const Params& q) { return ef::Desc::cursor(q); }
  static std::uint64_t lead(const Params& q, std::size_t m) { return ef::Desc::lead(q, m); }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    double value = 0.0, ratio = 0.0;
    State s = State::warm_up(in[0], q.period, value, ratio);
    lead[0][0] = value;
    if (!lead[1].empty()) lead[1][0] = ratio;
    return s;
  }
  // [kama, ef]: the ratios come from EF's bar runner, a block of them ahead
  // of the averages, so that the averages' chain of fused multiply-adds
  // never waits for a division.
  static constexpr std::size_t kBlock = 8;
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto out = io.output(0), out_ef = io.output(1);
    auto average = [&](std::size_t i, const auto& er, const auto& x) {
      out.put(i, smooth(s.kama, s.spread, s.slow, er, x));
    };
    if (out_ef.enabled())
      ef::run_bars<kBlock>(s.ef_state, io, [&](std::size_t i, const auto& er, const auto& x) {
        average(i, er, x);
        out_ef.put(i, er);
      });
    else
      ef::run_bars<kBlock>(s.ef_state, io, average);
    store_states<L>(s, io.states);
  }
};

// Whole input: [kama (len - p), ef (len - p, when flag 0 is set)] and the
// final state. A period below 1 or NaN: InvalidOptions; len <= p:
// NotEnoughData. Continuation: one value per new bar and output; an empty
// chunk is NotEnoughData and leaves the state unchanged. min_data: p + 1,
// saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::kama
