#pragma once
// EF: the efficiency ratio, the net change over the last p bars divided by
// the sum of the absolute bar-to-bar changes over those bars (0 where that
// sum is 0):
//   ef[t] = |x[t] - x[t-p]| / (|x[t-p+1] - x[t-p]| + ... + |x[t] - x[t-1]|)
//
// The denominator is a running sum: each bar adds the entering change minus
// the leaving one, formed first, and the sum is never recomputed from the
// window, so a NaN input keeps it NaN for good. Beside it the state counts
// the changes in the window that are not zero (NaN counts as one); when none
// is left, every change of the window is zero and the sum is set to exactly
// +0.0 rather than carrying the rounding residue of the changes that left
// (a NaN sum stays NaN). The ratio is not clamped.
//
// ef::State is embedded by KAMA under the key "ef_state"; KAMA moves it in
// and out of lanes with ef::load_states / ef::store_states and runs its bars
// through ef::run_bars, which hands each bar's ratio on.
//
// Alignment: output k belongs to bar p + k. The warm-up consumes bars 0 .. p
// and writes the first value; the lanes continue from bar p + 1, reading the
// leaving bar p bars back from their input views.
#include <array>
#include <bit>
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
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::ef {

// The running sums of one series at its newest bar t.
struct State {
  double sum = 0.0;   // |x[i] - x[i-1]| summed over i = t-p+1 .. t (running)
  double prev = 0.0;  // x[t]
  double drop = 0.0;  // x[t-p]: the older end of the oldest change in `sum`
  json::Unit state;
  // How many of those p changes are not zero (NaN included). Not part of the
  // text: the public states re-count it from their kept window when read.
  double moving = 0.0;

  // Reads x[0] .. x[p] (p >= 1, x holds at least p + 1 values): the changes
  // of bars 1 .. p added left to right from -0.0, and the ratio of bar p,
  // stored in `ratio`.
  static State warm_up(Series x, std::uint64_t p, double& ratio);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("sum", &State::sum), json::field("prev", &State::prev),
                           json::field("drop", &State::drop), json::field("state", &State::state));
  }
  // Read beside the kept window x[t-p+1] .. x[t] (`real`): the entering
  // change of the next bar starts from `prev`, which must be x[t]; the count
  // of moving changes is taken from drop, real[0], .., real[p-1].
  static std::string window_check(const State& s, const std::vector<double>& real);
  static void window_derive(State& s, const std::vector<double>& real);
};

// The public streaming state: the last p inputs (oldest first), the running
// sums and p, as {"real", "state", "period"}.
using IndicatorState = dispersion::WindowState<State>;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// The count of moving changes in lane form: one lane value per lane, or, for
// a single lane, an integer (its comparisons then stay off the floating-point
// units and never branch on the data: zero changes are common in tick data).
template <std::size_t L>
struct CountType { using type = lanes_t<L>; };
template <>
struct CountType<1> { using type = std::int64_t; };
template <std::size_t L>
using count_t = typename CountType<L>::type;

// Whether a change (an absolute value, or NaN) counts as movement: 1 or 0.
template <std::size_t L>
OVIRA_INLINE Lanes<L> moved(const Lanes<L>& change) {
  const Lanes<L> zero = Lanes<L>::splat(0.0);
  return select(change != zero, Lanes<L>::splat(1.0), zero);
}
// An absolute value other than +0.0, NaN included, has a bit set.
OVIRA_INLINE std::int64_t moved(double change) { return std::bit_cast<std::uint64_t>(change) != 0; }

template <std::size_t L>
OVIRA_INLINE Mask<L> none_moving(const Lanes<L>& count) { return count == Lanes<L>::splat(0.0); }
OVIRA_INLINE bool none_moving(std::int64_t count) { return count == 0; }

// One bar's running sums: x enters the window, y (p bars before x) leaves
// it. Returns the new sum, the ratio's divisor.
// Forced inline, as the lane operations are: the lane kernels call it per bar.
template <class V, class C>
OVIRA_INLINE V advance(V& sum, C& moving, V& prev, V& drop, const V& x, const V& y) {
  const V in = vabs(x - prev), out = vabs(y - drop);
  sum = (in - out) + sum;
  moving = moving + (moved(in) - moved(out));
  // sum - sum: +0.0 for any finite residue, NaN for a NaN sum. Flat windows
  // are rare: testing for one keeps the select off the running sum's chain.
  const auto flat = none_moving(moving);
  if (any_lane(flat)) sum = select(flat, sum - sum, sum);
  prev = x;
  drop = y;
  return sum;
}

// The ratio of a bar from |x - y| and the sum: +0.0 for a zero sum of either
// sign; a NaN sum gives NaN.
template <class V>
OVIRA_INLINE V ratio(const V& net, const V& sum) {
  const V zero = splat<V>(0.0);
  return select(sum == zero, zero, net / sum);
}

// The lane form of L ef::State values.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  V sum, prev, drop;
  count_t<L> moving;

  // One bar; returns its ratio.
  OVIRA_INLINE V update(const V& x, const V& y) { return ratio(vabs(x - y), advance(sum, moving, prev, drop, x, y)); }
};
// Refs: up to L State pointers in lane order; missing lanes are 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  SimdState<L> s{gather_field<L>(refs, &State::sum), gather_field<L>(refs, &State::prev),
                 gather_field<L>(refs, &State::drop), {}};
  if constexpr (L == 1)
    s.moving = static_cast<std::int64_t>(gather_field<1>(refs, &State::moving));
  else
    s.moving = gather_field<L>(refs, &State::moving);
  return s;
}
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.sum, refs, &State::sum);
  scatter_field<L>(s.prev, refs, &State::prev);
  scatter_field<L>(s.drop, refs, &State::drop);
  if constexpr (L == 1)
    scatter_field<1>(static_cast<double>(s.moving), refs, &State::moving);
  else
    scatter_field<L>(s.moving, refs, &State::moving);
}

// Bars j and j + 1 of a single lane (x entering, y leaving): their ratios,
// from one vector division.
OVIRA_INLINE Lanes<2> pair_ratios(SimdState<1>& s, const double* x, const double* y, std::size_t j) {
  const Lanes<2> net = vabs(Lanes<2>::load(x + j) - Lanes<2>::load(y + j));
  const double sum0 = advance(s.sum, s.moving, s.prev, s.drop, x[j], y[j]);
  const double sum1 = advance(s.sum, s.moving, s.prev, s.drop, x[j + 1], y[j + 1]);
  return ratio(net, Lanes<2>::pair(sum0, sum1));
}

// The bars of one kernel call in order: emit(i, er, x) with bar i's ratio and
// its input. A single lane takes its bars in pairs whose two quotients come
// from one vector division (the same quotients: each is rounded on its own),
// halving the divider's load; every other operation is the bar's own, as in
// SimdState::update. With kBlock above 2 the ratios of kBlock bars (or lane
// steps) are formed before their emits, so that a consumer with a chain of
// its own (KAMA's average) has them ready instead of waiting on each
// division.
template <std::size_t kBlock, std::size_t L, class Io, class Emit>
OVIRA_INLINE void run_bars(SimdState<L>& s, const Io& io, Emit&& emit) {
  static_assert(kBlock % 2 == 0, "pairs of bars");
  std::size_t i = 0;
  if constexpr (L == 1) {
    const double* y = io.in[0][0];
    const double* x = y + io.lookback[0];
    for (; i + kBlock <= io.steps; i += kBlock) {
      if constexpr (kBlock == 2) {
        const Lanes<2> er = pair_ratios(s, x, y, i);
        emit(i, er.get(0), x[i]);
        emit(i + 1, er.get(1), x[i + 1]);
      } else {
        alignas(16) double er[kBlock];
        for (std::size_t j = 0; j < kBlock; j += 2) pair_ratios(s, x, y, i + j).store(er + j);
        for (std::size_t j = 0; j < kBlock; ++j) emit(i + j, er[j], x[i + j]);
      }
    }
  }
  const auto x = io.fresh(0);
  const auto y = io.window(0);
  if constexpr (L > 1 && kBlock > 2) {
    using V = lanes_t<L>;
    for (; i + kBlock <= io.steps; i += kBlock) {
      V er[kBlock], in[kBlock];
      for (std::size_t j = 0; j < kBlock; ++j) {
        in[j] = x[i + j];
        er[j] = s.update(in[j], y[i + j]);
      }
      for (std::size_t j = 0; j < kBlock; ++j) emit(i + j, er[j], in[j]);
    }
  }
  for (; i < io.steps; ++i) emit(i, s.update(x[i], y[i]), x[i]);
}

// The descriptor the generic drivers run (see drivers/window_desc.hpp; the
// kernel is its own, for the paired bars). The warm-up covers bars 0 .. p
// and writes the first value itself (a lead of one), so the lanes start at
// bar p + 1 with the p bars before it in view.
struct Desc : drivers::WindowDesc<Desc> {
  using State = ef::State;
  using Public = IndicatorState;
  // One lane per kernel call: the divider bounds the step, and one lane's
  // bars in pairs already give it two quotients per division, as a vector
  // of two lanes would; lane groups would only add the gathers and scatters
  // of separate views.
  static constexpr std::size_t kMaxLanes = 1;
  static constexpr std::size_t kInputs = ef::kInputs, kOutputs = ef::kOutputs,
                               kOptionalOutputs = ef::kOptionalOutputs;

  static std::uint64_t cursor(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t lead(const Params&, std::size_t) { return 1; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    double ratio = 0.0;
    State s = State::warm_up(in[0], q.period, ratio);
    lead[0][0] = ratio;
    return s;
  }
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto out = io.output(0);
    run_bars<2>(s, io, [&](std::size_t i, const auto& er, const auto&) { out.put(i, er); });
    store_states<L>(s, io.states);
  }
};

// Whole input: [ef (len - p)] and the final state. A period below 1 or NaN:
// InvalidOptions; len <= p: NotEnoughData. Continuation: one value per new
// bar; an empty chunk is NotEnoughData and leaves the state unchanged.
// min_data: p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::ef
