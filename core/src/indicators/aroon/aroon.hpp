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
#include <memory>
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
// lane groups; whole runs and long segments take run_lane below, the same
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

// One lane over a run of bars, both sides together (two independent chains),
// the same operations as one lane of step_lanes: high[i .. i + p] and
// low[i .. i + p] are the windows of bar i (index i + p the new bar), and
// `emit(i, down, up)` receives its two lines, (p - trail) * multiplier each.
//
// A long run without NaN (from a state whose extremes are numbers) takes the
// block method of the window extremes over values and positions (van Herk /
// Gil-Werman) instead: without NaN the stepped state is the newest most
// extreme value of the window and its age, which the block method gives for
// every window at a constant cost whatever the period and the data, with no
// branch on the data; the state after it is the re-scan of the last window.
// The same bits either way.

// Suffix extremes (value, place) of v[b .. b + n] into sv, sp: the newer one
// wins a tie. Values through the min / max instructions (no NaN here), places
// through integer selects.
template <class Cmp>
OVIRA_INLINE void suffix_step(double x, std::size_t at, double& bv, std::size_t& bp) {
  bp = Cmp::at_least(bv, x) ? bp : at;
  bv = Cmp::pick(x, bv);
}
template <class Cmp>
OVIRA_INLINE void prefix_step(double x, std::size_t at, double& av, std::size_t& ap) {
  ap = Cmp::at_least(x, av) ? at : ap;
  av = Cmp::pick(av, x);
}

template <class Emit>
void run_blocks(const double* high, const double* low, std::size_t n, std::size_t steps, double pd, double mult,
                Emit& emit) {
  using Lo = extremes::OrderedMinCmp;
  using Hi = extremes::OrderedMaxCmp;
  const std::size_t q = n + 1;
  std::unique_ptr<double[]> values(new double[2 * q]);
  std::unique_ptr<std::size_t[]> places(new std::size_t[2 * q]);
  double *lv = values.get(), *hv = lv + q;
  std::size_t *lp = places.get(), *hp = lp + q;
  const auto line = [&](std::size_t at, std::size_t pos) { return (pd - static_cast<double>(at - pos)) * mult; };
  for (std::size_t b = 0; b < steps; b += q) {
    const std::size_t count = std::min(q, steps - b);
    double lb = low[b + n], hb = high[b + n];
    std::size_t lpb = b + n, hpb = b + n;
    lv[n] = lb, hv[n] = hb, lp[n] = lpb, hp[n] = hpb;
    for (std::size_t k = n; k-- > 0;) {
      suffix_step<Lo>(low[b + k], b + k, lb, lpb);
      suffix_step<Hi>(high[b + k], b + k, hb, hpb);
      lv[k] = lb, hv[k] = hb, lp[k] = lpb, hp[k] = hpb;
    }
    emit(b, line(b + n, lp[0]), line(b + n, hp[0]));
    if (count < 2) continue;
    double la = low[b + q], ha = high[b + q];  // prefix extremes of the next block
    std::size_t lpa = b + q, hpa = b + q;
    for (std::size_t i = 1;;) {
      const std::size_t at = b + n + i;  // the newest bar of window b + i
      const std::size_t lo_at = Lo::at_least(la, lv[i]) ? lpa : lp[i];
      const std::size_t hi_at = Hi::at_least(ha, hv[i]) ? hpa : hp[i];
      emit(b + i, line(at, lo_at), line(at, hi_at));
      if (++i == count) break;
      prefix_step<Lo>(low[at + 1], at + 1, la, lpa);
      prefix_step<Hi>(high[at + 1], at + 1, ha, hpa);
    }
  }
}

// One side's step: the re-scan when the extreme is about to leave, else a
// select.
template <class Cmp>
OVIRA_INLINE void side_step(const double* w, std::size_t n, std::uint64_t p, double& ext, std::uint64_t& trail) {
  if (trail >= p) {
    const extremes::Extreme e = extremes::rescan<Cmp>(w, n + 1);
    ext = e.value;
    trail = p - e.pos;
  } else {
    const bool t = extremes::takes<Cmp>(w[n], ext);
    ext = t ? w[n] : ext;
    trail = t ? 0 : trail + 1;
  }
}

template <class Emit>
void run_lane(const double* high, const double* low, std::uint64_t p, std::size_t steps, State& s, Emit&& emit) {
  using Lo = extremes::OrderedMinCmp;
  using Hi = extremes::OrderedMaxCmp;
  const std::size_t n = static_cast<std::size_t>(p);
  const double pd = static_cast<double>(p), mult = s.multiplier;
  MinState& lo = s.min_state;
  MaxState& hi = s.max_state;
  if (steps / 4 > n && lo.extreme == lo.extreme && hi.extreme == hi.extreme && !extremes::has_nan(low, n + steps) &&
      !extremes::has_nan(high, n + steps)) {
    run_blocks(high, low, n, steps, pd, mult, emit);
    lo = MinState::warm_up(std::span<const double>(low + (steps - 1), n + 1), n + 1);
    hi = MaxState::warm_up(std::span<const double>(high + (steps - 1), n + 1), n + 1);
    return;
  }
  double lx = lo.extreme, hx = hi.extreme;
  std::uint64_t lt = lo.trail, ht = hi.trail;
  for (std::size_t i = 0; i < steps; ++i) {
    side_step<Lo>(low + i, n, p, lx, lt);
    side_step<Hi>(high + i, n, p, hx, ht);
    emit(i, (pd - static_cast<double>(lt)) * mult, (pd - static_cast<double>(ht)) * mult);
  }
  lo.extreme = lx, lo.trail = lt;
  hi.extreme = hx, hi.trail = ht;
}

// run_blocks for L series of one window length side by side, one in each
// lane: values and places as lane values (places are counts below 2^53, so
// exact as float64, and at - place is the same number as the integer
// difference), selects instead of conditional moves. One series' method is
// bound by its chains of compare-and-select; L series share them. The same
// operations per lane as run_blocks, so the same bits.
template <std::size_t L, class Emit>
void run_blocks_lanes(const std::array<const double*, L>& high, const std::array<const double*, L>& low,
                      std::size_t n, std::size_t steps, double pd, const Lanes<L>& mult, Emit& emit) {
  using Lo = extremes::OrderedMinCmp;
  using Hi = extremes::OrderedMaxCmp;
  using V = Lanes<L>;
  const std::size_t q = n + 1;
  std::unique_ptr<V[]> buf(new V[4 * q]);
  V *lv = buf.get(), *hv = lv + q, *lp = hv + q, *hp = lp + q;
  const V pdv = V::splat(pd);
  const auto place = [](std::size_t at) { return V::splat(static_cast<double>(at)); };
  const auto line = [&](const V& at, const V& pos) { return (pdv - (at - pos)) * mult; };
  const auto suffix = [](const auto cmp, const V& x, const V& at, V& bv, V& bp) OVIRA_INLINE_LAMBDA {
    using Cmp = decltype(cmp);
    bp = select(Cmp::at_least(bv, x), bp, at);
    bv = Cmp::pick(x, bv);
  };
  const auto prefix = [](const auto cmp, const V& x, const V& at, V& av, V& ap) OVIRA_INLINE_LAMBDA {
    using Cmp = decltype(cmp);
    ap = select(Cmp::at_least(x, av), at, ap);
    av = Cmp::pick(av, x);
  };
  for (std::size_t b = 0; b < steps; b += q) {
    const std::size_t count = std::min(q, steps - b);
    V lb = V::gather(low.data(), b + n), hb = V::gather(high.data(), b + n);
    V lpb = place(b + n), hpb = lpb;
    lv[n] = lb, hv[n] = hb, lp[n] = lpb, hp[n] = hpb;
    for (std::size_t k = n; k-- > 0;) {
      const V at = place(b + k);
      suffix(Lo{}, V::gather(low.data(), b + k), at, lb, lpb);
      suffix(Hi{}, V::gather(high.data(), b + k), at, hb, hpb);
      lv[k] = lb, hv[k] = hb, lp[k] = lpb, hp[k] = hpb;
    }
    emit(b, line(place(b + n), lp[0]), line(place(b + n), hp[0]));
    if (count < 2) continue;
    V la = V::gather(low.data(), b + q), ha = V::gather(high.data(), b + q);  // prefix extremes of the next block
    V lpa = place(b + q), hpa = lpa;
    for (std::size_t i = 1;;) {
      const std::size_t at = b + n + i;  // the newest bar of window b + i
      const V lo_at = select(Lo::at_least(la, lv[i]), lpa, lp[i]);
      const V hi_at = select(Hi::at_least(ha, hv[i]), hpa, hp[i]);
      const V atv = place(at);
      emit(b + i, line(atv, lo_at), line(atv, hi_at));
      if (++i == count) break;
      const V next = place(at + 1);
      prefix(Lo{}, V::gather(low.data(), at + 1), next, la, lpa);
      prefix(Hi{}, V::gather(high.data(), at + 1), next, ha, hpa);
    }
  }
}

// The lanes of a by-asset group through run_blocks_lanes, when every lane
// would take run_blocks on its own (one window length, long against it, no
// NaN in any lane's extremes or views): `emit(i, down, up)` receives lane
// values. Returns false, having done nothing, otherwise.
template <class Io, class Emit>
bool run_lanes(const Io& io, Emit&& emit) {
  constexpr std::size_t L = Io::kLanes;
  const std::size_t n = io.lookback[0], steps = io.steps;
  if (!(steps / 4 > n)) return false;
  for (std::size_t l = 0; l < L; ++l) {
    const State& s = *io.states[l];
    if (io.lookback[l] != n || s.min_state.extreme != s.min_state.extreme ||
        s.max_state.extreme != s.max_state.extreme || extremes::has_nan(io.in[0][l], n + steps) ||
        extremes::has_nan(io.in[1][l], n + steps))
      return false;
  }
  std::array<const double*, L> high{}, low{};
  for (std::size_t l = 0; l < L; ++l) high[l] = io.in[0][l], low[l] = io.in[1][l];
  const Lanes<L> mult = gather_field<L>(io.states, &State::multiplier);
  run_blocks_lanes<L>(high, low, n, steps, static_cast<double>(n), mult, emit);
  for (std::size_t l = 0; l < L; ++l) {
    State& s = *io.states[l];
    s.min_state = MinState::warm_up(std::span<const double>(low[l] + (steps - 1), n + 1), n + 1);
    s.max_state = MaxState::warm_up(std::span<const double>(high[l] + (steps - 1), n + 1), n + 1);
  }
  return true;
}

// Whether a kernel call runs lane by lane through run_lane: always for one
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
    const auto down = io.output(0), up = io.output(1);
    const auto emit = [&](std::size_t i, const auto& d, const auto& u) {
      down.put(i, d);
      up.put(i, u);
    };
    if (by_side(io)) {
      if constexpr (Io::kLanes > 1)
        if (run_lanes(io, emit)) return;
      for (std::size_t l = 0; l < Io::kLanes; ++l) {
        double* down = io.out[0][l];
        double* up = io.out[1][l];
        run_lane(io.in[0][l], io.in[1][l], io.lookback[l], io.steps, *io.states[l],
                 [&](std::size_t i, double d, double u) {
                   down[i] = d;
                   up[i] = u;
                 });
      }
      return;
    }
    step_lanes(io, emit);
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
