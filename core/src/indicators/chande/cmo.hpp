#pragma once
// CMO, the Chande momentum oscillator: over the last p bar-to-bar changes of
// one series, 100 * (G - L) / (G + L), G the sum of the gains and L the sum of
// the losses.
//
// A change d = x[t] - x[t-1] gains d when d > 0 and loses -d when -d > 0;
// otherwise (a zero, a NaN) it counts 0 on both sides. Both sums are running
// window sums (sma::slide): per bar, with n the entering and o the leaving
// change (the leaving one is rebuilt from the two inputs that formed it),
//   up_sum   = up_sum + (gain(n) - gain(o))
//   down_sum = down_sum + (loss(n) - loss(o))
//   cmo      = ((up_sum - down_sum) * 100) / (up_sum + down_sum)
// each operation rounded on its own, nothing fused. A window of p changes
// without a gain has an up_sum of exactly 0 (likewise without a loss), whatever
// residue the running sum carried (window_runs.hpp): a window without any
// movement gives NaN (0 / 0), one that only fell gives exactly -100.
//
// Output j belongs to bar p + 1 + j: the warm-up sums the changes c(1) .. c(p)
// of the first p + 1 inputs, and the first step drops c(1) and adds c(p + 1).
// Each lane's view starts p bars before its next bar (lookback p): view[i] is
// the newer input of the change that leaves at step i, `drop_real` the older.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/chande/window_runs.hpp"
#include "indicators/dispersion/window_state.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::cmo {

// The gain and the loss of a change: d > 0 ? d : +0 and -d > 0 ? -d : +0, so
// NaN and both zeros count +0. The max instruction is that comparison and
// choice in one (vmax_nb: b where a > b fails), in every lane form.
template <class V>
OVIRA_INLINE V gain(const V& d) {
  return vmax_nb(d, splat<V>(0.0));
}
template <class V>
OVIRA_INLINE V loss(const V& d) {
  return vmax_nb(negate(d), splat<V>(0.0));
}

// {"up_sum", "down_sum", "prev", "drop_real", "state"}: the sums of the
// window's gains and losses, the newest input consumed and the input just
// before the oldest kept one.
struct State {
  double up_sum = 0.0;
  double down_sum = 0.0;
  double prev = 0.0;
  double drop_real = 0.0;
  json::Unit state;

  // The window c(1) .. c(p) at bar p: x holds at least p + 1 values.
  static State warm_up(Series x, std::uint64_t p);

  // The kernel differences each new bar against `prev` and rebuilds its runs
  // of changes without a gain or a loss from the kept window, so `prev` must
  // be the newest kept input (the same bits; NaN as any NaN).
  static std::string window_check(const State& s, const std::vector<double>& real) {
    const double last = real.back();
    const bool same = (s.prev == last) ? std::signbit(s.prev) == std::signbit(last)
                                       : (std::isnan(s.prev) && std::isnan(last));
    return same ? std::string() : "`state.prev` is not the newest value of `real`";
  }

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("up_sum", &State::up_sum), json::field("down_sum", &State::down_sum),
                           json::field("prev", &State::prev), json::field("drop_real", &State::drop_real),
                           json::field("state", &State::state));
  }
};

// The lane form of L states (L = 1: plain doubles), with what the kernel
// carries beside them: the trailing runs of changes without a gain and
// without a loss, and the window length.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  V up_sum, down_sum, prev, drop_real;
  V no_gain, no_loss, period;

  OVIRA_INLINE V update(const V& entering, const V& leaving) {
    const V zero = splat<V>(0.0);
    const V n = entering - prev;
    const V o = leaving - drop_real;
    const V gn = gain(n), ln = loss(n);
    sma::slide(up_sum, gn, gain(o));
    sma::slide(down_sum, ln, loss(o));
    no_gain = chande::extend_run<true>(gn == zero, no_gain, zero);
    no_loss = chande::extend_run<true>(ln == zero, no_loss, zero);
    // Rare (a window without a gain or without a loss), and off the sums'
    // bar-to-bar chain when it does not happen.
    const auto gain_covered = no_gain >= period, loss_covered = no_loss >= period;
    if (any_lane(gain_covered | loss_covered)) [[unlikely]] {
      up_sum = chande::settle(gain_covered, up_sum, zero);
      down_sum = chande::settle(loss_covered, down_sum, zero);
    }
    prev = entering;
    drop_real = leaving;
    return ((up_sum - down_sum) * splat<V>(100.0)) / (up_sum + down_sum);
  }
};

// Refs: up to L State pointers in lane order; lanes without one hold 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  SimdState<L> s{};
  s.up_sum = gather_field<L>(refs, &State::up_sum);
  s.down_sum = gather_field<L>(refs, &State::down_sum);
  s.prev = gather_field<L>(refs, &State::prev);
  s.drop_real = gather_field<L>(refs, &State::drop_real);
  return s;
}
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.up_sum, refs, &State::up_sum);
  scatter_field<L>(s.down_sum, refs, &State::down_sum);
  scatter_field<L>(s.prev, refs, &State::prev);
  scatter_field<L>(s.drop_real, refs, &State::drop_real);
}

// {"real", "state", "period"}: the last p inputs, oldest first, and the core
// state after the newest of them.
using IndicatorState = dispersion::WindowState<State>;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// The descriptor the generic drivers run: a window of p changes needs p + 1
// inputs, so the warm-up consumes p + 1 bars while the views and the kept
// window carry p.
struct Desc : drivers::WindowDesc<Desc> {
  using State = cmo::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: at 4 the seven lane fields spill out of the
  // registers (measured: 16 series of 2,000 bars by asset 1.33x their loop
  // of whole-input calls at 2 lanes, 1.28x at 4).
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr std::size_t kInputs = cmo::kInputs, kOutputs = cmo::kOutputs,
                               kOptionalOutputs = cmo::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 2); }
  static std::uint64_t cursor(const Params& q) { return sat_add(q.period, 1); }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period); }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    SimdState<L> s = load_states<L>(io.states);
    // The trailing runs of the window's changes, newest first: view[k] -
    // view[k - 1], the oldest against drop_real.
    alignas(16) double no_gain[L], no_loss[L], len[L];
    for (std::size_t l = 0; l < L; ++l) {
      const std::size_t p = io.lookback[l];
      const double* w = io.in[0][l];
      const double before = io.states[l]->drop_real;
      const auto change = [&](std::size_t k) { return w[k] - (k ? w[k - 1] : before); };
      no_gain[l] = static_cast<double>(chande::trailing_run(p, [&](std::size_t k) { return gain(change(k)) == 0.0; }));
      no_loss[l] = static_cast<double>(chande::trailing_run(p, [&](std::size_t k) { return loss(change(k)) == 0.0; }));
      len[l] = static_cast<double>(p);
    }
    s.no_gain = load_lanes<V>(no_gain);
    s.no_loss = load_lanes<V>(no_loss);
    s.period = load_lanes<V>(len);
    const auto entering = io.fresh(0);
    const auto leaving = io.window(0);
    const auto out = io.output(0);
    std::size_t i = 0;
    if constexpr (L == 1) i = two_bars(s, entering.at[0], leaving.at[0], out.at[0], io.steps);
    for (; i < io.steps; ++i) out.put(i, s.update(entering[i], leaving[i]));
    store_states<L>(s, io.states);
  }

  // The one-lane kernel, two bars at a time: a bar's changes, gains and
  // losses do not depend on the bars before it, so two bars form them as the
  // two lanes of one vector, and their two values share one division. The
  // running sums and the runs go bar by bar, each as one pair: the gains in
  // lane 0, the losses in lane 1. The operations of SimdState::update per
  // bar and per sum, in its order. Returns the bars done (an even number; a
  // last odd bar is left to update), with `s` after them.
  static std::size_t two_bars(SimdState<1>& s, const double* x, const double* w, double* out, std::size_t steps) {
    using P = Lanes<2>;
    if (steps < 2) return 0;
    const P zero = P::splat(0.0), hundred = P::splat(100.0), len = P::splat(s.period);
    P sums = P::of(s.up_sum, s.down_sum);
    P runs = P::of(s.no_gain, s.no_loss);
    // The high lanes: the newest input and the input before the oldest kept.
    P last_x = P::splat(s.prev), last_w = P::splat(s.drop_real);
    std::size_t i = 0;
    for (; i + 2 <= steps; i += 2) {
      const P xn = P::load(x + i), wn = P::load(w + i);
      const P n = xn - P::straddle(last_x, xn), o = wn - P::straddle(last_w, wn);
      last_x = xn;
      last_w = wn;
      const P gn = gain(n), ln = loss(n);
      const P du = gn - gain(o), dd = ln - loss(o);
      // Bar i in the low lanes, bar i + 1 in the high lanes.
      const P run0 = chande::extend_run<true>(P::lows(gn, ln) == zero, runs, zero);
      runs = chande::extend_run<true>(P::highs(gn, ln) == zero, run0, zero);
      P sum0 = sums + P::lows(du, dd);
      const auto covered0 = run0 >= len, covered1 = runs >= len;
      if (any_lane(covered0 | covered1)) [[unlikely]] {
        sum0 = chande::settle(covered0, sum0, zero);
        sums = chande::settle(covered1, sum0 + P::highs(du, dd), zero);
      } else {
        sums = sum0 + P::highs(du, dd);
      }
      const P ups = P::lows(sum0, sums), downs = P::highs(sum0, sums);
      (((ups - downs) * hundred) / (ups + downs)).store(out + i);
    }
    s.up_sum = sums.first();
    s.down_sum = sums.get(1);
    s.prev = x[i - 1];
    s.drop_real = w[i - 1];
    s.no_gain = runs.first();
    s.no_loss = runs.get(1);
    return i;
  }
};

// inputs [real], options [period]; outputs [cmo], len - p - 1 values, the
// first for bar p + 1. A period below 1 (NaN included): InvalidOptions
// (tested first); fewer than p + 2 inputs: NotEnoughData. Continuation: one
// value per new bar; an empty chunk is NotEnoughData. min_data: p + 2
// (saturating; the period is not tested).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::cmo
