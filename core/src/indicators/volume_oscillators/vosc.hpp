#pragma once
// VOSC, the volume oscillator: how far a short simple moving average of the
// volume stands above or below a long one, in percent of the long one,
//   S = mult_s * sum_s,  L = mult_l * sum_l,
//   vosc = ((S - L) * 100) / L, and +0.0 where L is zero.
// Both averages are running-sum SMAs (embedded sma::State values): per bar
// the long sum, then the short one, move on by (entering - leaving) + sum.
//
// Empty windows: a running sum carries the rounding residue of the volumes
// that left it, so a window of zero volumes would report that residue rather
// than 0 (and the oscillator a ratio of residues). Where the trailing run of
// zero volumes covers a window, its sum is set to exactly +0.0 (a NaN sum
// stays NaN): a long window of zeros gives vosc 0, a short one -100. The run
// is counted from the kept or viewed bars at the start of every kernel call
// and of the warm-up's short roll (chande/window_runs.hpp), so every form
// settles the same sums at the same bars and the state text keeps no count.
//
// Options [short_period, long_period] (short_long.hpp). Outputs `vosc` (from
// bar l), optional `short_sma` (from bar s) and `long_sma` (from bar l). The
// public state keeps the last l volumes, the two window sums and (s, l).
#include <algorithm>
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
#include "indicators/chande/window_runs.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "indicators/volume_oscillators/short_long.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::vosc {

struct State {
  sma::State short_state;  // the sum of the last s volumes and 1/s
  sma::State long_state;   // the sum of the last l volumes and 1/l

  // The sums over bars 0 .. l - 1 (x holds at least l values, 1 <= s <= l):
  // the short one over bars 0 .. s - 1 rolled on to bar l - 1, writing the
  // short average of bars s .. l - 1 to `short_out` (empty, or l - s
  // values); the long one summed afresh.
  static State warm_up(Series x, std::uint64_t s, std::uint64_t l, SeriesMut short_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("short_state", &State::short_state),
                           json::field("long_state", &State::long_state));
  }
};

// The public streaming state: the last l volumes (oldest first), the window
// sums and the periods (s, l).
struct IndicatorState {
  std::vector<double> volume;
  State state;
  std::tuple<std::uint64_t, std::uint64_t> periods{1, 0};

  std::uint64_t short_period() const { return std::get<0>(periods); }
  std::uint64_t long_period() const { return std::get<1>(periods); }

  // The state after a run over x that ended with `core`.
  static IndicatorState make(Series x, const State& core, std::uint64_t s, std::uint64_t l);

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("volume", &IndicatorState::volume),
                           json::field("state", &IndicatorState::state),
                           json::field("periods", &IndicatorState::periods));
  }
  // The continuation reads the volumes leaving the long window from a kept
  // window of exactly l values and those leaving the short one l - s values
  // into it: 1 <= s <= l and `volume` holds l values.
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 1, kOptions = 2, kOutputs = 1, kOptionalOutputs = 2;

// The oscillator from the two means: +0.0 where the long mean is zero (of
// either sign; a NaN mean gives NaN).
template <class V>
OVIRA_INLINE V oscillator(const V& short_mean, const V& long_mean) {
  const V zero = splat<V>(0.0);
  return select(long_mean == zero, zero, ((short_mean - long_mean) * splat<V>(100.0)) / long_mean);
}

// A window sum whose window holds only zero volumes (the trailing run of
// zeros covers its length w): exactly +0.0, unless it is NaN.
template <class V>
OVIRA_INLINE void settle(V& sum, const V& zero_run, const V& w) {
  sum = chande::settle(zero_run >= w, sum, splat<V>(0.0));
}

// One volume entering: the trailing run of zero volumes grows by one, or
// restarts at 0. Returns whether the volume is zero (in every lane's sense).
template <class V>
OVIRA_INLINE auto extend_zeros(V& zero_run, const V& x) {
  const auto zero = x == splat<V>(0.0);
  zero_run = chande::extend_run<false>(zero, zero_run, splat<V>(0.0));
  return zero;
}

// Whether any of x[0] .. x[n - 1] is a zero (of either sign); n is even.
inline bool has_zero(const double* x, std::size_t n) {
  const Lanes<2> zero = Lanes<2>::splat(0.0);
  Mask<2> any = zero != zero;
  for (std::size_t k = 0; k < n; k += 2) any = any | (Lanes<2>::load(x + k) == zero);
  return any.any();
}

// The lane form of L states, with each lane's trailing run of zero volumes
// and its two window lengths (as float64: exact for any count below 2^53).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  sma::SimdState<L> short_state, long_state;
  V zero_run, short_len, long_len;

  // The running sums alone (the long one first): x enters both windows,
  // x_s leaves the short one and x_l the long one.
  OVIRA_INLINE void slide(const V& x, const V& x_s, const V& x_l) {
    sma::slide(long_state.sum, x, x_l);
    sma::slide(short_state.sum, x, x_s);
  }
  // The sums of one bar, settled where a window holds only zeros.
  OVIRA_INLINE void advance(const V& x, const V& x_s, const V& x_l) {
    slide(x, x_s, x_l);
    if (any_lane(extend_zeros(zero_run, x))) {
      settle(long_state.sum, zero_run, long_len);
      settle(short_state.sum, zero_run, short_len);
    }
  }
  // One bar: the sums, then both means (written) and the oscillator.
  OVIRA_INLINE V update(const V& x, const V& x_s, const V& x_l, V& short_mean, V& long_mean) {
    advance(x, x_s, x_l);
    long_mean = long_state.multiplier * long_state.sum;
    short_mean = short_state.multiplier * short_state.sum;
    return oscillator(short_mean, long_mean);
  }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {sma::load_states<L>(project_states(refs, &State::short_state)),
          sma::load_states<L>(project_states(refs, &State::long_state)),
          {}, {}, {}};
}
// Only the sums change.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  sma::store_states<L>(s.short_state, project_states(refs, &State::short_state));
  sma::store_states<L>(s.long_state, project_states(refs, &State::long_state));
}

// The descriptor the generic drivers run (see drivers/descriptor.hpp). Each
// lane's views start l bars before its next bar (lookback l): view[i] leaves
// the long window at step i, view[i + l - s] the short one. The short period
// comes from the lane's option values (the continuation rebuilds them from
// its state).
struct Desc : drivers::OptionsOf<volume_oscillators::ShortLong> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = vosc::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: a bar divides once per pair of lanes, and
  // wider groups wait on the divider and on the three gathered columns (4
  // and 8 lanes ran no faster than a loop of whole runs).
  static constexpr std::size_t kMaxLanes = 2;
  // Bars the one-lane kernel tests for zero volumes at once.
  static constexpr std::size_t kBlock = 512;
  static constexpr std::size_t kInputs = vosc::kInputs, kOutputs = vosc::kOutputs,
                               kOptionalOutputs = vosc::kOptionalOutputs;

  // l + 1 bars give the first `vosc` value (bar l).
  static std::uint64_t need(const Params& q) { return sat_add(q.long_period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.long_period; }
  static std::uint64_t lookback(const Params& q) { return q.long_period; }
  // `short_sma` begins at bar s, l - s bars before the cursor.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 1 ? sat_sub(q.long_period, q.short_period) : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], q.short_period, q.long_period, lead[1]);
  }
  static Public finish(Inputs in, State&& s, const Params& q) {
    return Public::make(in[0], s, q.short_period, q.long_period);
  }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    SimdState<L> s = load_states<L>(io.states);
    // Per lane: the view from l bars back, where the short window's leaving
    // bars start (l - s in), and the trailing run of zeros among the l bars
    // of the window before the first new bar.
    drivers::InColumn<L, false> leaving_short;
    alignas(16) double run[L], short_len[L], long_len[L];
    for (std::size_t l = 0; l < L; ++l) {
      const std::size_t w = io.lookback[l];
      const std::size_t sw = static_cast<std::size_t>(io.params[l]->short_period);
      const double* v = io.in[0][l];
      leaving_short.at[l] = v + (w - sw);
      run[l] = static_cast<double>(chande::trailing_run(w, [v](std::size_t k) { return v[k] == 0.0; }));
      short_len[l] = static_cast<double>(sw);
      long_len[l] = static_cast<double>(w);
    }
    s.zero_run = load_lanes<V>(run);
    s.short_len = load_lanes<V>(short_len);
    s.long_len = load_lanes<V>(long_len);
    const auto entering = io.fresh(0);
    const auto leaving_long = io.window(0);
    const auto out = io.output(0), out_short = io.output(1), out_long = io.output(2);
    const bool with_short = out_short.enabled(), with_long = out_long.enabled();
    const std::size_t steps = io.steps;
    V sm, lm;
    std::size_t i = 0;
    if constexpr (L == 1) {
      // One series: the sums move bar by bar, and the means and oscillators
      // of two consecutive bars come as the two lanes of one vector (one
      // division for both), with the operations of update. A block of bars
      // without a zero volume cannot empty a window: its bars skip the
      // test, and the run of zeros after it is 0.
      const double* x = entering.at[0];
      while (i + 2 <= steps) {
        const std::size_t end = i + std::min<std::size_t>(kBlock, (steps - i) & ~std::size_t{1});
        const bool zeros = has_zero(x + i, end - i);
        for (; i < end; i += 2) {
          if (zeros) {
            s.advance(x[i], leaving_short[i], leaving_long[i]);
          } else {
            s.slide(x[i], leaving_short[i], leaving_long[i]);
          }
          const double s0 = s.short_state.sum, l0 = s.long_state.sum;
          if (zeros) {
            s.advance(x[i + 1], leaving_short[i + 1], leaving_long[i + 1]);
          } else {
            s.slide(x[i + 1], leaving_short[i + 1], leaving_long[i + 1]);
          }
          const Lanes<2> lm2 = Lanes<2>::splat(s.long_state.multiplier) * Lanes<2>::pair(l0, s.long_state.sum);
          const Lanes<2> sm2 = Lanes<2>::splat(s.short_state.multiplier) * Lanes<2>::pair(s0, s.short_state.sum);
          oscillator(sm2, lm2).store(out.at[0] + i);
          if (with_short) sm2.store(out_short.at[0] + i);
          if (with_long) lm2.store(out_long.at[0] + i);
        }
        if (!zeros) s.zero_run = 0.0;
      }
    }
    if (!(with_short || with_long)) {
      for (; i < steps; ++i) out.put(i, s.update(entering[i], leaving_short[i], leaving_long[i], sm, lm));
    } else {
      for (; i < steps; ++i) {
        out.put(i, s.update(entering[i], leaving_short[i], leaving_long[i], sm, lm));
        if (with_short) out_short.put(i, sm);
        if (with_long) out_long.put(i, lm);
      }
    }
    store_states<L>(s, io.states);
  }
};

// Whole input: [vosc, short_sma (flag 0), long_sma (flag 1)] and the state.
// Options refused: InvalidOptions (first); fewer than l + 1 volumes:
// NotEnoughData. Continuation: one value of each output per new bar; a state
// whose kept window or periods are inconsistent is InvalidIndicatorState.
// min_data: l + 1.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::vosc
