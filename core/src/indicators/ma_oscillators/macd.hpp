#pragma once
// MACD: the MACD line (short EMA of the input less its long EMA), the signal
// line (an EMA of the MACD line) and the histogram (MACD line less signal
// line). Optional outputs, in this order: `short_ema` and `long_ema`.
//
// Three embedded ema::State values advanced by ema::step (the first two by
// APO's step); per bar, each step a single-rounding fused multiply-add after
// the product is rounded:
//   short  = fma(short,  1 - a_s, x * a_s)
//   long   = fma(long,   1 - a_l, x * a_l)
//   m      = short - long
//   signal = fma(signal, 1 - a_g, m * a_g)
//   histogram = m - signal
//
// Alignment (periods s, l, g; every output ends with the input): `macd_line`
// begins at bar l - 1, `signal_line` and `histogram` at bar l + g - 2,
// `short_ema` at bar s and `long_ema` at bar l. The warm-up seeds the short
// and long averages with bar 0, steps them over bars 1 .. l - 1, seeds the
// signal average with the MACD value of bar l - 1, then steps all three over
// bars l .. l + g - 3. With g = 1 the signal line begins at bar l - 1 with
// that seed (histogram m - m) and the lanes start at bar l: every bar enters
// each average once.
//
// Length requirement: long_period + signal_period, added as given and then
// truncated, less one (l + g - 1 for whole periods; a sum below 1 sets a
// requirement no series meets).
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/ma_oscillators/apo.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::macd {

struct State {
  ema::State short_ema;     // the EMA of the input over the short period
  ema::State long_ema;      // the EMA of the input over the long period
  ema::State signal_state;  // the EMA of the MACD line over the signal period

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("short_ema", &State::short_ema), json::field("long_ema", &State::long_ema),
                           json::field("signal_state", &State::signal_state));
  }
};
// The public state is the core state.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 3, kOutputs = 3, kOptionalOutputs = 2;

// The lane form, three EMA lane forms.
template <std::size_t L>
struct SimdState {
  ema::SimdState<L> short_ema, long_ema, signal_state;
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {ema::load_states<L>(project_states(refs, &State::short_ema)),
          ema::load_states<L>(project_states(refs, &State::long_ema)),
          ema::load_states<L>(project_states(refs, &State::signal_state))};
}
// Only the three averages change.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  ema::store_states<L>(s.short_ema, project_states(refs, &State::short_ema));
  ema::store_states<L>(s.long_ema, project_states(refs, &State::long_ema));
  ema::store_states<L>(s.signal_state, project_states(refs, &State::signal_state));
}

// options [short_period, long_period, signal_period].
struct Params {
  std::uint64_t short_period = 0, long_period = 0, signal_period = 0;
  std::uint64_t need = 0;  // bars for the first signal value

  static Params from(Options o);
  // short_period >= 1, short_period < long_period, signal_period >= 1, all as
  // given (NaN fails each).
  static bool ok(Options o) {
    const double s = drivers::option(o, 0), l = drivers::option(o, 1), g = drivers::option(o, 2);
    return period_ok(s) && s < l && period_ok(g);
  }
};

// The descriptor the generic drivers run (see drivers/descriptor.hpp). Every
// output but `signal_line` and `histogram` begins before the cursor (and
// those two as well for g = 1): the lead values come from the warm-up.
struct Desc : drivers::OptionsOf<Params> {
  using State = macd::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: three to five outputs per lane bound the lanes
  // by their stores and transposes (see kernel); 4 lanes ran 0.93x as fast
  // as 2, their pointers and weights not staying in registers.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = macd::kInputs, kOutputs = macd::kOutputs,
                               kOptionalOutputs = macd::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return q.need; }
  // The first bar the warm-up leaves: l + g - 2, and l for g = 1.
  static std::uint64_t cursor(const Params& q) {
    return sat_add(q.long_period, q.signal_period < 2 ? 0 : q.signal_period - 2);
  }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Bars between each output's first bar and the cursor.
  static std::uint64_t lead(const Params& q, std::size_t m);
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead);
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  // In lanes, two bars at a time: one load of two bars per lane (by
  // option, two shared reads) and each output's two bars of a lane stored
  // as one vector (`put_pair`) instead of a scalar store per bar and lane;
  // the stores, not the averages' chains, bound a lane group. Every lane
  // steps bar by bar as the one-lane loop does.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    SimdState<L> s = load_states<L>(io.states);
    const auto x = io.fresh(0);
    const auto out_macd = io.output(0), out_signal = io.output(1), out_hist = io.output(2);
    const auto out_short = io.output(3), out_long = io.output(4);
    const bool with_short = out_short.enabled(), with_long = out_long.enabled();
    const std::size_t steps = io.steps;
    std::size_t i = 0;
    if constexpr (L > 1) {
      for (; i + 2 <= steps; i += 2) {
        V x0, x1;
        x.pair(i, x0, x1);
        const V m0 = apo::step(s.short_ema, s.long_ema, x0);
        const V sig0 = s.signal_state.update(m0);
        const V short0 = s.short_ema.ema, long0 = s.long_ema.ema;
        const V m1 = apo::step(s.short_ema, s.long_ema, x1);
        const V sig1 = s.signal_state.update(m1);
        out_macd.put_pair(i, m0, m1);
        out_signal.put_pair(i, sig0, sig1);
        out_hist.put_pair(i, m0 - sig0, m1 - sig1);
        if (with_short) out_short.put_pair(i, short0, s.short_ema.ema);
        if (with_long) out_long.put_pair(i, long0, s.long_ema.ema);
      }
    }
    for (; i < steps; ++i) {
      const V m = apo::step(s.short_ema, s.long_ema, V(x[i]));
      const V sig = s.signal_state.update(m);
      out_macd.put(i, m);
      out_signal.put(i, sig);
      out_hist.put(i, m - sig);
      if (with_short) out_short.put(i, s.short_ema.ema);
      if (with_long) out_long.put(i, s.long_ema.ema);
    }
    store_states<L>(s, io.states);
  }
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::macd
