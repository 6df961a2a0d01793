#pragma once
// TRIX: the one-bar rate of change, in percent, of the triple EMA chain of
// TEMA (factor a = 2 / (p + 1)). Optional outputs, in this order: `tema`,
// `dema` and `ema` of the same chain.
//
// Per bar: TEMA's step on the embedded tema::State (three fused
// multiply-adds for the averages, then DEMA and TEMA), and with prev the
// third average before the bar, each rounded on its own:
//   trix = ((ema3 - prev) * 100) / ema3
// Nothing guards the quotient: a third average of 0 gives an infinity (NaN
// when the change is 0 too).
//
// Alignment: `trix` begins at bar 3p - 2, `tema` at 3p - 3, `dema` at 2p - 2
// and `ema` at p, all ending with the input. The warm-up is TEMA's (over bars
// 0 .. 3p - 4) and one step at bar 3p - 3, which fills the optional values of
// the bars before the first TRIX value. For p = 1 bar 0 seeds the chain and
// is then stepped twice, as bar 2p - 2 and as bar 3p - 3.
//
// Checks: the whole input tests the period before the length. The batch forms
// test the lengths first, but a period below 1 adds no length requirement
// (kRefusedSetsNeedNothing): by asset, such a period is InvalidOptions
// whatever the assets hold; by option, the series is measured against the
// largest 3t - 1 of the sets whose period is at least 1, and only then is a
// period below 1 refused. Periods 0 and 10 over 20 to 28 values give
// NotEnoughData, over 29 or more InvalidOptions.
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/weighted_averages/tema.hpp"

namespace ovira::trix {

// The TRIX state is the TEMA state.
using State = tema::State;
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 3;

// The values of one bar; the bar's `ema` is the first average after the step.
template <class V>
struct Step {
  V trix, tema, dema;
};

// One bar over the three averages.
template <class V>
inline Step<V> step(V& ema, V& ema2, V& ema3, const V& inv_multiplier, const V& multiplier, const V& two,
                    const V& three, const V& minus_three, const V& hundred, const V& x) {
  const V previous = ema3;
  const tema::Step<V> t = tema::step(ema, ema2, ema3, inv_multiplier, multiplier, two, three, minus_three, x);
  return {((ema3 - previous) * hundred) / ema3, t.tema, t.dema};
}
// The same on a series state.
inline Step<double> step(State& s, double x) {
  dema::State& d = s.dema_state;
  return step(d.ema_state.ema, d.ema2, s.ema3, d.ema_state.inv_multiplier, d.ema_state.multiplier, 2.0, 3.0, -3.0,
              100.0, x);
}

// The descriptor the generic drivers run (see drivers/descriptor.hpp). The
// optional outputs begin before the cursor: their lead values come from the
// warm-up.
struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = trix::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: the quotient per bar leaves time to spare, so 4
  // lanes beat TEMA's 2 (measured); 8 gain nothing more. With optional
  // outputs a group of 4 runs as two groups of 2 (see kernel).
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;          // its step fuses products with sums
  static constexpr bool kRefusedSetsNeedNothing = true;  // a period below 1 asks for no bars
  static constexpr std::size_t kInputs = trix::kInputs, kOutputs = trix::kOutputs,
                               kOptionalOutputs = trix::kOptionalOutputs;

  // 3p - 1 (saturating); a period that converts to 0 has no attainable
  // requirement (min_data; the checks never ask for it, see
  // kRefusedSetsNeedNothing).
  static std::uint64_t need(const Params& q) {
    return q.period == 0 ? kCountMax : sat_mul_sub(q.period, 3, 1);
  }
  // The warm-up stops before bar 3p - 2, the first `trix` bar.
  static std::uint64_t cursor(const Params& q) { return sat_sub(sat_mul(q.period, 3), 2); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `tema` begins 1 bar, `dema` p bars and `ema` 2p - 2 bars before the
  // cursor.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    const std::uint64_t p = q.period;
    return m == 0 ? 0 : m == 1 ? 1 : m == 2 ? p : sat_sub(sat_mul(p, 2), 2);
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead);
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  // The lane group of half the width over lanes 2h and 2h + 1 of io.
  template <class Io>
  struct HalfIo;
  template <class D, std::size_t L, bool kShared, bool kLaneMath>
  struct HalfIo<drivers::LaneIo<D, L, kShared, kLaneMath>> {
    using type = drivers::LaneIo<D, L / 2, kShared, kLaneMath>;
  };
  template <class Half, class Io>
  static Half half(const Io& io, std::size_t h) {
    constexpr std::size_t H = Half::kLanes;
    Half r;
    r.steps = io.steps;
    for (std::size_t l = 0; l < H; ++l) {
      for (std::size_t k = 0; k < io.in.size(); ++k) r.in[k][l] = io.in[k][h * H + l];
      for (std::size_t m = 0; m < io.out.size(); ++m) r.out[m][l] = io.out[m][h * H + l];
      r.lookback[l] = io.lookback[h * H + l];
      r.states[l] = io.states[h * H + l];
      r.params[l] = io.params[h * H + l];
    }
    return r;
  }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    if constexpr (L == 4 && requires { typename HalfIo<Io>::type; }) {
      // With optional outputs 4 lanes spill their averages and output
      // pointers out of the registers: two groups of 2 run faster (each
      // lane's values are the same either way).
      if (io.output(1).enabled() || io.output(2).enabled() || io.output(3).enabled()) {
        using Half = typename HalfIo<Io>::type;
        for (std::size_t h = 0; h < 2; ++h) kernel(half<Half>(io, h));
        return;
      }
    }
    tema::SimdState<L> s = tema::load_states<L>(io.states);
    ema::SimdState<L>& e = s.dema_state.ema_state;
    const V two = splat<V>(2.0), three = splat<V>(3.0), minus_three = splat<V>(-3.0), hundred = splat<V>(100.0);
    const auto x = io.fresh(0);
    const auto out = io.output(0);
    const auto out_tema = io.output(1), out_dema = io.output(2), out_ema = io.output(3);
    const bool with_tema = out_tema.enabled(), with_dema = out_dema.enabled(), with_ema = out_ema.enabled();
    // Without optional outputs the loop keeps only what TRIX needs (the
    // unused TEMA and DEMA values are dropped by the compiler).
    const auto run = [&](auto any_optional) {
      for (std::size_t i = 0; i < io.steps; ++i) {
        const Step<V> v = step(e.ema, s.dema_state.ema2, s.ema3, e.inv_multiplier, e.multiplier, two, three,
                               minus_three, hundred, x[i]);
        out.put(i, v.trix);
        if constexpr (decltype(any_optional)::value) {
          if (with_tema) out_tema.put(i, v.tema);
          if (with_dema) out_dema.put(i, v.dema);
          if (with_ema) out_ema.put(i, e.ema);
        }
      }
    };
    if (!(with_tema || with_dema || with_ema)) {
      run(std::false_type{});
    } else if constexpr (L > 1) {
      // In lanes, two bars at a time: one load of two bars per lane (by
      // option, two shared reads) and each output's two bars of a lane
      // stored as one vector (`put_pair`) instead of a scalar store per bar,
      // lane and output. Every lane steps bar by bar as the one-lane loop.
      const std::size_t steps = io.steps;
      std::size_t i = 0;
      for (; i + 2 <= steps; i += 2) {
        V x0, x1;
        x.pair(i, x0, x1);
        const Step<V> a = step(e.ema, s.dema_state.ema2, s.ema3, e.inv_multiplier, e.multiplier, two, three,
                               minus_three, hundred, x0);
        const V ema0 = e.ema;
        const Step<V> b = step(e.ema, s.dema_state.ema2, s.ema3, e.inv_multiplier, e.multiplier, two, three,
                               minus_three, hundred, x1);
        out.put_pair(i, a.trix, b.trix);
        if (with_tema) out_tema.put_pair(i, a.tema, b.tema);
        if (with_dema) out_dema.put_pair(i, a.dema, b.dema);
        if (with_ema) out_ema.put_pair(i, ema0, e.ema);
      }
      for (; i < steps; ++i) {
        const Step<V> v = step(e.ema, s.dema_state.ema2, s.ema3, e.inv_multiplier, e.multiplier, two, three,
                               minus_three, hundred, x[i]);
        out.put(i, v.trix);
        if (with_tema) out_tema.put(i, v.tema);
        if (with_dema) out_dema.put(i, v.dema);
        if (with_ema) out_ema.put(i, e.ema);
      }
    } else {
      // One lane, two bars at a time: the averages step bar by bar, then the
      // two quotients run as the lanes of one vector and each output's two
      // bars go out in one store. Each value sees the one-bar operations.
      using P = Lanes<2>;
      const P hundred2 = P::splat(100.0);
      double* const o = out.at[0];
      double* const o_tema = out_tema.at[0];
      double* const o_dema = out_dema.at[0];
      double* const o_ema = out_ema.at[0];
      const std::size_t steps = io.steps;
      std::size_t i = 0;
      for (; i + 2 <= steps; i += 2) {
        const double prev0 = s.ema3;
        const tema::Step<V> a =
            tema::step(e.ema, s.dema_state.ema2, s.ema3, e.inv_multiplier, e.multiplier, two, three, minus_three, x[i]);
        const double ema0 = e.ema, ema3_0 = s.ema3;
        const tema::Step<V> b = tema::step(e.ema, s.dema_state.ema2, s.ema3, e.inv_multiplier, e.multiplier, two,
                                           three, minus_three, x[i + 1]);
        const P e3 = P::pair(ema3_0, s.ema3);
        (((e3 - P::pair(prev0, ema3_0)) * hundred2) / e3).store(o + i);
        if (o_tema) P::pair(a.tema, b.tema).store(o_tema + i);
        if (o_dema) P::pair(a.dema, b.dema).store(o_dema + i);
        if (o_ema) P::pair(ema0, e.ema).store(o_ema + i);
      }
      for (; i < steps; ++i) {
        const Step<V> v = step(e.ema, s.dema_state.ema2, s.ema3, e.inv_multiplier, e.multiplier, two, three,
                               minus_three, hundred, x[i]);
        o[i] = v.trix;
        if (o_tema) o_tema[i] = v.tema;
        if (o_dema) o_dema[i] = v.dema;
        if (o_ema) o_ema[i] = e.ema;
      }
    }
    tema::store_states<L>(s, io.states);
  }
};

// 3p - 1 (saturating); 2^64 - 1 for a period that converts to 0.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::trix
