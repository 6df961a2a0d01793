#pragma once
// AROON: how many bars ago, within the window of a bar and the p bars before
// it (p + 1 bars), the lowest low and the highest high occurred, scaled by
// 100 / p:
//   aroon_down = (p - min trail) * multiplier
//   aroon_up   = (p - max trail) * multiplier,   multiplier = 100 / p
// each one product of the exact count and the stored multiplier (so the
// newest bar holding the extreme gives p * (100 / p), which is not 100 for
// every p: 100.00000000000001 for p = 11). Output i belongs to bar p + i.
//
// The window extremes and their ages are the MIN and MAX building blocks
// (extremes::WindowExtreme / LaneExtreme over a window of n = p older bars
// and the new one) with ordered comparisons: among equal extremes the latest
// bar wins, a NaN never takes an extreme over, and an extreme that reaches the
// oldest place of the window is re-scanned from the oldest value on. The
// outputs depend on the trails alone, so they stay finite whatever the input.
//
// The same state, warm-up and step serve AROONOSC (aroonosc.hpp).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "indicators/extremes/min_max.hpp"
#include "indicators/extremes/window_extreme.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::aroon {

using MinState = extremes::WindowExtreme<extremes::OrderedMinCmp>;
using MaxState = extremes::WindowExtreme<extremes::OrderedMaxCmp>;

// {"min_state", "max_state", "multiplier"}.
struct State {
  MinState min_state;  // lowest low of the window and its age
  MaxState max_state;  // highest high of the window and its age
  double multiplier = 0.0;  // 100 / p, divided once

  // The state over bars 0 .. p - 1 (both series hold at least p >= 1 bars).
  static State warm_up(Series high, Series low, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("min_state", &State::min_state), json::field("max_state", &State::max_state),
                           json::field("multiplier", &State::multiplier));
  }
};

// The invariants of a public state that the continuation relies on ("" when
// they hold, else a message naming the field).
std::string check_windows(const std::vector<double>& high, const std::vector<double>& low, const State& s,
                          std::uint64_t period);

// {"high", "low", "state", "period"}: the last p highs and lows (oldest
// first), the state after the last bar and p. AROON and AROONOSC hold one
// layout each (Tag), with one JSON form.
template <int Tag>
struct PublicState {
  std::vector<double> high;
  std::vector<double> low;
  State state;
  std::uint64_t period = 0;

  // The state after a run over (high, low) that ended with `core`; both hold
  // at least p values.
  static PublicState make(Series high, Series low, const State& core, std::uint64_t p) {
    OVIRA_CHECK(p <= high.size() && p <= low.size());
    const auto q = static_cast<std::ptrdiff_t>(p);
    return {std::vector<double>(high.end() - q, high.end()), std::vector<double>(low.end() - q, low.end()), core, p};
  }

  static constexpr json::Rules json_rules{"struct IndicatorState", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("high", &PublicState::high), json::field("low", &PublicState::low),
                           json::field("state", &PublicState::state), json::field("period", &PublicState::period));
  }
  // The continuation steps each new bar against the kept p bars: both
  // windows hold exactly `period` values (at least 1), and no trail lies
  // beyond the window.
  std::string json_check() const { return check_windows(high, low, state, period); }
};

using IndicatorState = PublicState<0>;

inline constexpr std::size_t kInputs = 2, kOptions = 1, kOutputs = 2, kOptionalOutputs = 0;

// The per-bar step of L lanes together (short segments of the batch forms'
// lane groups; whole runs and long segments take run_side below, the same
// operations lane by lane), shared by AROON and AROONOSC: the lane step of
// the minimum and maximum pair (extremes::step_pair) with the ordered
// policies, and `emit(i, down, up)` receives output i's two lines. Each
// lane's window is its lookback p: new bar i of a lane is view[i + p], and
// its window view[i .. i + p].
template <class Io, class Emit>
OVIRA_INLINE void step_lanes(const Io& io, Emit&& emit) {
  constexpr std::size_t L = Io::kLanes;
  using V = lanes_t<L>;
  std::array<std::size_t, L> n{};
  alignas(16) double nd[L];
  for (std::size_t l = 0; l < L; ++l) {
    n[l] = io.lookback[l];
    nd[l] = static_cast<double>(n[l]);
  }
  const V p = load_lanes<V>(nd);
  const V mult = gather_field<L>(io.states, &State::multiplier);
  extremes::step_pair<extremes::OrderedMinCmp, extremes::OrderedMaxCmp>(
      io, n, 0, project_states(io.states, &State::min_state), project_states(io.states, &State::max_state),
      [&](std::size_t i, const auto& lo, const auto& hi) { emit(i, (p - lo.trail) * mult, (p - hi.trail) * mult); });
}

// One side of one lane over a run of bars, the same operations as one lane of
// step_lanes: v[i .. i + p] is the window of bar i (v[i + p] the new value),
// and out[i] receives (p - trail) * multiplier. One dependency chain per pass,
// so the whole run takes the two sides one after the other; `combine(i, y)`
// then turns the value into what is stored (the oscillator subtracts the
// other side's line).
template <class Cmp, class Combine>
void run_side(const double* v, std::uint64_t p, std::size_t steps, extremes::WindowExtreme<Cmp>& s, double mult,
              Combine&& combine) {
  const std::size_t n = static_cast<std::size_t>(p);
  const double pd = static_cast<double>(p);
  double ext = s.extreme;
  std::uint64_t trail = s.trail;
  for (std::size_t i = 0; i < steps; ++i) {
    const double x = v[i + n];
    if (trail >= p) {
      const extremes::Extreme e = extremes::rescan<Cmp>(v + i, n + 1);
      ext = e.value;
      trail = p - e.pos;
    } else {
      // Selects: the take-over is not predictable.
      const bool t = extremes::takes<Cmp>(x, ext);
      ext = t ? x : ext;
      trail = t ? 0 : trail + 1;
    }
    combine(i, (pd - static_cast<double>(trail)) * mult);
  }
  s.extreme = ext;
  s.trail = trail;
}

// Whether a kernel call runs lane by lane through run_side: always for one
// lane, and for segments long against the windows (the lanes' re-scans
// branch lane by lane anyway, and one chain per side is shorter than the
// lane step).
template <class Io>
bool by_side(const Io& io) {
  if constexpr (Io::kLanes == 1) {
    return true;
  } else {
    std::size_t longest = 0;
    for (std::size_t l = 0; l < Io::kLanes; ++l) longest = std::max(longest, io.lookback[l]);
    return io.steps / 4 > longest;
  }
}

// The descriptor the generic drivers run: p + 1 bars give the first value,
// the warm-up consumes bars 0 .. p - 1 and every lane view carries the p bars
// before its new ones.
template <class Self, class Public>
struct DescBase : drivers::WindowDesc<Self> {
  using State = aroon::State;
  static constexpr std::size_t kInputs = aroon::kInputs;
  // Five lane vectors per pair of lanes (two extremes, two trails, the
  // multiplier) beside the window lengths: four lanes keep them in registers.
  static constexpr std::size_t kMaxLanes = 4;

  template <class Params>
  static State warm_up(Inputs in, const Params& q) {
    return State::warm_up(in[0], in[1], q.period);
  }
  template <class Params>
  static Public finish(Inputs in, State&& s, const Params& q) {
    return Public::make(in[0], in[1], s, q.period);
  }
  static drivers::Kept<Self> kept(Public& st) { return {&st.state, {&st.high, &st.low}, st.period}; }
};

struct Desc : DescBase<Desc, IndicatorState> {
  using Public = IndicatorState;
  static constexpr std::size_t kOutputs = aroon::kOutputs, kOptionalOutputs = aroon::kOptionalOutputs;

  template <class Io>
  static void kernel(const Io& io) {
    if (by_side(io)) {
      for (std::size_t l = 0; l < Io::kLanes; ++l) {
        State& s = *io.states[l];
        const std::uint64_t p = io.lookback[l];
        double* down = io.out[0][l];
        double* up = io.out[1][l];
        run_side(io.in[1][l], p, io.steps, s.min_state, s.multiplier, [&](std::size_t i, double y) { down[i] = y; });
        run_side(io.in[0][l], p, io.steps, s.max_state, s.multiplier, [&](std::size_t i, double y) { up[i] = y; });
      }
      return;
    }
    const auto down = io.output(0), up = io.output(1);
    step_lanes(io, [&](std::size_t i, const auto& d, const auto& u) {
      down.put(i, d);
      up.put(i, u);
    });
  }
};

// Whole input: two lines of n - p values, the first for bar p. A period
// below 1 or not finite: InvalidOptions (tested first); fewer than p + 1
// highs: NotEnoughData; lows of another length: InvalidInputs. Continuation:
// one value per new bar; an empty high chunk is NotEnoughData, chunks of
// unequal length InvalidInputs, either leaving the state unchanged. min_data:
// p + 1 (saturating; the period is not tested).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::aroon
