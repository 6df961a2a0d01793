#pragma once
// VIDYA, the variable index dynamic average: an exponential average whose
// factor `alpha` is scaled bar by bar by k = the standard deviation of the
// last s inputs over that of the last l inputs (s = short_period, l =
// long_period), with the means and deviations of both windows as optional
// outputs.
//
// The two windows are STDDEV windows (stddev::State, advanced by stddev's own
// step: window sum, fused sum of squares, fused variance, root floored at
// 2^-52 with NaN kept). Per bar t >= l, with x entering and x[t - s], x[t - l]
// leaving:
//   short = stddev step (x, x[t - s]);  long = stddev step (x, x[t - l])
//   vidya = fma(x - prev, (short_dev / long_dev) * alpha, prev)
// The first value, at bar l - 1, comes from the warm-up over the first l
// inputs, which sums without fused operations and reports the short window's
// values of bars s .. l - 1 unfloored:
//   k0    = 0 where the long deviation is below 2^-52, else short / long
//           (0 where a negative variance made the ratio NaN)
//   vidya = (x[l-1] - x[l-2]) * (k0 * alpha) + x[l-2]
// A NaN or an infinity in a window makes its sums, and so k0 and every later
// value, NaN: no floor or guard turns it into a number.
//
// A window of equal inputs has a deviation of exactly 0 and a mean of exactly
// that input, whatever residue the running sums carry (window_runs.hpp): its
// sums are replaced by s * x and s * x^2, its mean is x, and its deviation 0
// (the warm-up) or 2^-52 (the steady step). Two flat windows thus give k = 1
// exactly, never a ratio of two residues.
//
// Output j of `vidya` belongs to bar l - 1 + j, of `short_sma` and
// `short_stddev` to bar s + j, of `long_sma` and `long_stddev` to bar l + j;
// the warm-up writes the first value of `vidya` and the first l - s of the
// short outputs. Each lane's view starts l bars before its next bar (lookback
// l): view[i] leaves the long window at step i and view[i + l - s] the short
// one.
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
#include "indicators/dispersion/stddev.hpp"
#include "indicators/dispersion/window_state.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::vidya {

// {"short_state", "long_state", "alpha", "prev_vidya"}: the sums of both
// windows with their multipliers 1/s and 1/l, the factor and the last value.
struct State {
  stddev::State short_state;
  stddev::State long_state;
  double alpha = 0.0;
  double prev_vidya = 0.0;

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("short_state", &State::short_state),
                           json::field("long_state", &State::long_state), json::field("alpha", &State::alpha),
                           json::field("prev_vidya", &State::prev_vidya));
  }
};

// {"state", "real", "periods"}: the public state held by VidyaState; `real`
// is the last l inputs, oldest first, and `periods` is [s, l].
struct IndicatorState {
  State state;
  std::vector<double> real;
  std::array<std::uint64_t, 2> periods{};

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("real", &IndicatorState::real),
                           json::field("periods", &IndicatorState::periods));
  }
  // The continuation reads the leaving inputs from a kept window of exactly
  // l values, the short one from l - s bars into it: 2 <= l, 1 <= s <= l.
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 1, kOptions = 3, kOutputs = 1, kOptionalOutputs = 4;

// options [short_period, long_period, alpha].
struct Params {
  std::uint64_t short_period = 0;
  std::uint64_t long_period = 0;
  double alpha = 0.0;

  static Params from(Options o) {
    return {to_count(drivers::option(o, 0)), to_count(drivers::option(o, 1)), drivers::option(o, 2)};
  }
  // 0 < alpha < 1, 1 <= short_period < long_period, and a long period of at
  // least 2: the first value is seeded with the input before bar l - 1. NaN
  // fails every test.
  static bool ok(Options o) {
    const double s = drivers::option(o, 0), l = drivers::option(o, 1), a = drivers::option(o, 2);
    return a > 0.0 && a < 1.0 && s >= 1.0 && s < l && l >= 2.0;
  }
};

// A flat window whose sums are numbers gets exact sums, mean and deviation
// (W: a stddev lane state, b its bar, len its window length).
template <class W, class B, class M, class V>
OVIRA_INLINE void flatten(W& w, B& b, const M& flat, const V& x, const V& len) {
  const auto exact = flat & (w.sma_state.sum == w.sma_state.sum) & (w.sum_sq == w.sum_sq);
  w.sma_state.sum = select(exact, x * len, w.sma_state.sum);
  w.sum_sq = select(exact, (x * x) * len, w.sum_sq);
  b.mean = select(exact, x, b.mean);
  b.deviation = select(exact, splat<V>(stddev::kFloor), b.deviation);
}

// The short and long windows of L lanes, each a STDDEV lane state, with
// their lengths. `update` steps both windows over one bar (x entering, xs
// and xl leaving), settles the flat ones (`run`: the trailing inputs equal to
// x) and hands back their bars. Refs: up to L State pointers.
template <std::size_t L>
struct Windows {
  using V = lanes_t<L>;
  stddev::SimdState<L> short_state, long_state;
  V short_len, long_len;

  template <class Refs>
  void load(const Refs& refs) {
    short_state = stddev::load_states<L>(dispersion::inner_refs<L>(refs, &State::short_state));
    long_state = stddev::load_states<L>(dispersion::inner_refs<L>(refs, &State::long_state));
  }
  template <class Refs>
  void store(const Refs& refs) const {
    stddev::store_states<L>(short_state, dispersion::inner_refs<L>(refs, &State::short_state));
    stddev::store_states<L>(long_state, dispersion::inner_refs<L>(refs, &State::long_state));
  }
  void lengths(const double* s, const double* l) {
    short_len = load_lanes<V>(s);
    long_len = load_lanes<V>(l);
  }
  OVIRA_INLINE void update(const V& x, const V& xs, const V& xl, const V& run, stddev::Bar<V>& short_bar,
                           stddev::Bar<V>& long_bar) {
    short_bar = short_state.update(x, xs);
    long_bar = long_state.update(x, xl);
    const auto flat_s = run >= short_len;
    if (any_lane(flat_s)) {  // the long window is flat only where the short one is
      flatten(short_state, short_bar, flat_s, x, short_len);
      flatten(long_state, long_bar, run >= long_len, x, long_len);
    }
  }
};

// One lane holds its short window in lane 0 and its long window in lane 1 of
// one two-lane state: both windows take one vector step per bar (one square
// root for the two), each lane with the operations of the scalar step.
template <>
struct Windows<1> {
  stddev::SimdState<2> both;
  Lanes<2> len;  // [s, l]

  template <class Refs>
  static dispersion::InnerRefs<stddev::State, 2> pair(const Refs& refs) {
    OVIRA_CHECK(refs.size() == 1);
    dispersion::InnerRefs<stddev::State, 2> r;
    r.at = {&refs[0]->short_state, &refs[0]->long_state};
    r.n = 2;
    return r;
  }
  template <class Refs>
  void load(const Refs& refs) {
    both = stddev::load_states<2>(pair(refs));
  }
  template <class Refs>
  void store(const Refs& refs) const {
    stddev::store_states<2>(both, pair(refs));
  }
  void lengths(const double* s, const double* l) {
    alignas(16) const double sl[2] = {*s, *l};
    len = Lanes<2>::load(sl);
  }
  OVIRA_INLINE void update(double x, double xs, double xl, double run, stddev::Bar<double>& short_bar,
                           stddev::Bar<double>& long_bar) {
    const Lanes<2> xx = Lanes<2>::splat(x);
    alignas(16) const double leaving[2] = {xs, xl};
    stddev::Bar<Lanes<2>> b = both.update(xx, Lanes<2>::load(leaving));
    const auto flat = Lanes<2>::splat(run) >= len;
    if (any_lane(flat)) flatten(both, b, flat, xx, len);
    short_bar = {b.deviation.get(0), b.mean.get(0)};
    long_bar = {b.deviation.get(1), b.mean.get(1)};
  }
};

// The lane form of L states, with what the kernel carries beside them: the
// newest input and the run of trailing inputs equal to it (0 when it is not
// finite).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  Windows<L> windows;
  V alpha, prev_vidya;
  V last, run;

  // One bar: x enters both windows, xs leaves the short one and xl the long
  // one. Returns the new VIDYA; `short_bar` and `long_bar` receive the
  // windows' means and deviations (the optional outputs).
  OVIRA_INLINE V update(const V& x, const V& xs, const V& xl, stddev::Bar<V>& short_bar, stddev::Bar<V>& long_bar) {
    const V zero = splat<V>(0.0);
    run = chande::extend_run<false>(x == last, run, splat<V>(1.0));
    run = select((x - x) == zero, run, zero);  // NaN and infinities end every run
    last = x;
    windows.update(x, xs, xl, run, short_bar, long_bar);
    prev_vidya = fmadd(x - prev_vidya, (short_bar.deviation / long_bar.deviation) * alpha, prev_vidya);
    return prev_vidya;
  }
};

// Refs: up to L State pointers in lane order; lanes without one hold 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  SimdState<L> s{};
  s.windows.load(refs);
  s.alpha = gather_field<L>(refs, &State::alpha);
  s.prev_vidya = gather_field<L>(refs, &State::prev_vidya);
  return s;
}
// The sums and the last value change; the multipliers and alpha do not.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  s.windows.store(refs);
  scatter_field<L>(s.prev_vidya, refs, &State::prev_vidya);
}

// The warm-up over x[0] .. x[l - 1] (see the file comment): returns the state
// at bar l - 1 and writes `first` (one value) and, where not empty, the first
// l - s values of `short_sma` and `short_stddev` (bars s .. l - 1).
State warm_up(Series x, const Params& q, SeriesMut first, SeriesMut short_sma, SeriesMut short_stddev);

struct Desc : drivers::OptionsOf<Params> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = vidya::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call (measured): the square roots and the division
  // bound every width alike, and wider groups only spill the lane state.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = vidya::kInputs, kOutputs = vidya::kOutputs,
                               kOptionalOutputs = vidya::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return q.long_period; }
  static std::uint64_t cursor(const Params& q) { return q.long_period; }
  static std::uint64_t lookback(const Params& q) { return q.long_period; }
  // `vidya` starts at bar l - 1, the short outputs at bar s.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 0 ? 1 : (m == 1 || m == 3) ? q.long_period - q.short_period : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return vidya::warm_up(in[0], q, lead[0], lead[1], lead[3]);
  }
  static Public finish(Inputs in, State&& s, const Params& q);

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    SimdState<L> s = load_states<L>(io.states);
    alignas(16) double last[L], run[L], short_len[L], long_len[L];
    // Each lane's short period comes with its option values (a continuation
    // rebuilds them from its state's `periods`); its long period is its
    // lookback.
    drivers::InColumn<L, false> short_leaving;
    for (std::size_t l = 0; l < L; ++l) {
      const std::size_t lw = io.lookback[l];
      const std::size_t sw = static_cast<std::size_t>(io.params[l]->short_period);
      const double* w = io.in[0][l];
      last[l] = w[lw - 1];
      const bool finite = w[lw - 1] - w[lw - 1] == 0.0;
      run[l] = finite ? static_cast<double>(chande::trailing_run(lw, [&](std::size_t k) { return w[k] == w[lw - 1]; }))
                      : 0.0;
      short_len[l] = static_cast<double>(sw);
      long_len[l] = static_cast<double>(lw);
      short_leaving.at[l] = w + (lw - sw);
    }
    s.last = load_lanes<V>(last);
    s.run = load_lanes<V>(run);
    s.windows.lengths(short_len, long_len);
    const auto entering = io.fresh(0);
    const auto long_leaving = io.window(0);
    const auto out = io.output(0);
    const auto short_sma = io.output(1), long_sma = io.output(2), short_sd = io.output(3), long_sd = io.output(4);
    const bool any_opt = short_sma.enabled() || long_sma.enabled() || short_sd.enabled() || long_sd.enabled();
    stddev::Bar<V> sb, lb;
    if (!any_opt) {
      for (std::size_t i = 0; i < io.steps; ++i) out.put(i, s.update(entering[i], short_leaving[i], long_leaving[i], sb, lb));
    } else {
      for (std::size_t i = 0; i < io.steps; ++i) {
        out.put(i, s.update(entering[i], short_leaving[i], long_leaving[i], sb, lb));
        if (short_sma.enabled()) short_sma.put(i, sb.mean);
        if (long_sma.enabled()) long_sma.put(i, lb.mean);
        if (short_sd.enabled()) short_sd.put(i, sb.deviation);
        if (long_sd.enabled()) long_sd.put(i, lb.deviation);
      }
    }
    store_states<L>(s, io.states);
  }
};

// inputs [real], options [short_period, long_period, alpha]; outputs [vidya,
// short_sma, long_sma, short_stddev, long_stddev] (the optional ones empty
// unless their flags ask for them). Whole input: options first
// (InvalidOptions), then fewer than l inputs: NotEnoughData. Continuation:
// one value per new bar in every output asked for; an empty chunk is
// NotEnoughData. min_data: l (the options are not tested).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::vidya
