#pragma once
// FOSC: the forecast oscillator, how far each bar lies, in percent of its
// value, from the forecast that the least-squares line through the p bars
// before it made for it:
//   fosc[t] = ((x[t] - F[t - 1]) * 100) / x[t]
// where F[t] is the TSF forecast at bar t (the line through x[t - p + 1] ..
// x[t] taken one bar beyond the newest). The forecast, the LINREG value, the
// slope and the intercept of the line at each bar are optional outputs.
//
// FOSC runs the regression building block of linreg.hpp: its state is a
// linreg::State (`tsf_state`) plus the last forecast (`tsf`), its step the
// regression step followed by the oscillator (every product rounded on its
// own, the forecast fused, as in TSF). The first regressed window is
// x[1] .. x[p], at bar p: the warm-up fits it, writes bar p of the optional
// outputs and keeps its forecast; fosc starts at bar p + 1. So fosc[k]
// belongs to bar p + 1 + k and the optional outputs' element k to bar p + k,
// and p + 2 bars give the first fosc value. There is no guard against a zero
// input: ((0 - F) * 100) / 0 is an infinity, or NaN when F is 0 too. A
// period below 2 is refused, as for LINREG: a fit through one point has no
// slope.
//
// The public state {"state", "real", "period"} keeps the last p - 1 inputs
// (the bars still in the regression sums) like LINREG's. Lane groups run the
// step in lanes; one lane (the whole input, the continuation) takes two bars
// at a time with their fits in one vector (Desc::kernel).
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
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/dispersion/window_state.hpp"
#include "indicators/regression/linreg.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::fosc {

// What one bar yields: the oscillator, the forecast for the next bar and the
// line it comes from.
template <class V>
struct Bar {
  V fosc, forecast;
  linreg::Fit<V> fit;
};

// The oscillator of a bar: subtract the forecast made one bar before it,
// multiply by 100, divide by the bar.
template <class V>
OVIRA_INLINE V oscillator(const V& entering, const V& previous_forecast) {
  return ((entering - previous_forecast) * splat<V>(100.0)) / entering;
}

// One bar for one lane (Regression = linreg::State, V = double) or many
// (linreg::SimdState<L>, V = Lanes<L>): the regression step, the forecast of
// the new line, and the oscillator against the previous forecast `tsf`, which
// the new forecast then replaces.
template <class Regression, class V>
OVIRA_INLINE Bar<V> step(Regression& regression, V& tsf, const V& entering, const V& leaving) {
  const linreg::Fit<V> fit = regression.update(entering, leaving);
  const V forecast = fit.forecast();
  const V fosc = oscillator(entering, tsf);
  tsf = forecast;
  return {fosc, forecast, fit};
}

// The regression sums after the last bar and the forecast made there.
struct State {
  linreg::State tsf_state;
  double tsf = 0.0;

  Bar<double> update(double entering, double leaving) { return step(tsf_state, tsf, entering, leaving); }

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("tsf_state", &State::tsf_state), json::field("tsf", &State::tsf));
  }
};

// The lane form of L states (L = 1: plain doubles).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  linreg::SimdState<L> tsf_state;
  V tsf;

  OVIRA_INLINE Bar<V> update(const V& entering, const V& leaving) { return step(tsf_state, tsf, entering, leaving); }
};

// Refs: up to L State pointers in lane order; lanes without one hold 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {linreg::load_states<L>(dispersion::inner_refs<L>(refs, &State::tsf_state)),
          gather_field<L>(refs, &State::tsf)};
}
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  linreg::store_states<L>(s.tsf_state, dispersion::inner_refs<L>(refs, &State::tsf_state));
  scatter_field<L>(s.tsf, refs, &State::tsf);
}

// The regression inside the state (what LINREG's state checks read).
inline const linreg::State& regression(const State& s) noexcept { return s.tsf_state; }

// {"state", "real", "period"}: the public state held by FoscState, LINREG's
// form over FOSC's core state: the last p - 1 inputs, oldest first, and the
// same invariants (a period of at least 2, p - 1 kept inputs, sums built for
// that period).
using IndicatorState = linreg::KeptState<State>;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 4;

// The descriptor the generic drivers run: the regression window of LINREG
// (lookback p - 1, the period option), one bar later.
struct Desc : linreg::RegressionDesc<Desc> {
  using State = fosc::State;
  using Public = IndicatorState;
  static constexpr bool kFma = true;  // the forecast is a fused multiply-add
  // 2 lanes per kernel call: the sixth lane field and the oscillator's
  // temporaries spill wider groups out of the registers (16 assets: 690 M
  // bars/s at 2 lanes, 560 at 4, 440 at 8).
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr std::size_t kOutputs = fosc::kOutputs, kOptionalOutputs = fosc::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 2); }
  static std::uint64_t cursor(const Params& q) { return sat_add(q.period, 1); }
  // The optional outputs start one bar before fosc: bar p, from the warm-up.
  static std::uint64_t lead(const Params&, std::size_t m) { return m == 0 ? 0 : 1; }
  // Fits the first window x[1] .. x[p] and writes bar p of the optional
  // outputs asked for.
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead);

  // [fosc, tsf, linreg, linregslope, linregintercept]
  template <class V>
  static std::array<V, 5> outputs(const Bar<V>& b) {
    return {b.fosc, b.forecast, b.fit.value, b.fit.slope, b.fit.intercept};
  }

  // Lane groups run the window kernel; one lane (the whole input, the
  // continuation) runs two bars at a time.
  template <class Io>
  static void kernel(const Io& io) {
    if constexpr (Io::kLanes == 1)
      kernel_in_pairs(io);
    else
      RegressionDesc<Desc>::kernel(io);
  }

 private:
  // One lane, two bars at a time. The sums carry from bar to bar and advance
  // bar by bar; the fits and oscillators of two bars depend only on their
  // own sums, forecast and inputs, so they run side by side in the two
  // halves of a vector (their two divisions in one instruction each). Every
  // value is formed by the operations of the step on the operands of its
  // own bar: the same bits as the step bar by bar.
  template <class Io>
  static void kernel_in_pairs(const Io& io) {
    std::array<double*, 5> out{};
    bool optional = false;
    for (std::size_t m = 0; m < 5; ++m) {
      out[m] = io.out[m][0];
      optional = optional || (m > 0 && out[m]);
    }
    // The loop without optional outputs computes and writes fosc alone.
    if (optional)
      run_in_pairs<true>(*io.states[0], io.in[0][0], io.lookback[0], io.steps, out);
    else
      run_in_pairs<false>(*io.states[0], io.in[0][0], io.lookback[0], io.steps, out);
  }

  template <bool kOptional>
  OVIRA_INLINE static void run_in_pairs(State& state, const double* view, std::size_t lookback, std::size_t steps,
                                        const std::array<double*, 5>& out) {
    using P = lanes_t<2>;
    // The state in locals: the outputs are plain doubles that the compiler
    // could not otherwise tell apart from the state's fields.
    State st = state;
    double sum_y = st.tsf_state.sum_y, sum_xy = st.tsf_state.sum_xy;
    P forecasts = splat<P>(st.tsf);  // the last forecast in the high lane
    const double nn = st.tsf_state.n;
    const double* const entering = view + lookback;
    const double* const leaving = view;
    const P sum_x = splat<P>(st.tsf_state.sum_x), per = splat<P>(st.tsf_state.per), n = splat<P>(nn);
    std::size_t i = 0;
    auto sums = [&](std::size_t j) OVIRA_INLINE_LAMBDA {
      linreg::enter(sum_y, sum_xy, nn, entering[j]);
      const double y0 = sum_y, xy0 = sum_xy;
      linreg::leave(sum_y, sum_xy, leaving[j]);
      linreg::enter(sum_y, sum_xy, nn, entering[j + 1]);
      const std::array<P, 2> r{P::pair(y0, sum_y), P::pair(xy0, sum_xy)};
      linreg::leave(sum_y, sum_xy, leaving[j + 1]);
      return r;
    };
    auto bars = [&](std::size_t j, const std::array<P, 2>& s) OVIRA_INLINE_LAMBDA {
      const linreg::Fit<P> fit = linreg::fit(s[0], s[1], sum_x, per, n);
      // The two bars are measured against the forecast before them (the high
      // lane of the last pair) and the first bar's own.
      const P forecast = fit.forecast();
      const P before = P::straddle(forecasts, forecast);
      forecasts = forecast;
      const std::array<P, 5> v = outputs(Bar<P>{oscillator(P::load(entering + j), before), forecast, fit});
      v[0].store(out[0] + j);
      if constexpr (kOptional)
        for (std::size_t m = 1; m < 5; ++m)
          if (out[m]) v[m].store(out[m] + j);
    };
    if (steps >= 2) {
      // The sums of the next pair before the fits of this one.
      std::array<P, 2> next = sums(0);
      for (; i + 4 <= steps; i += 2) {
        const std::array<P, 2> these = next;
        next = sums(i + 2);
        bars(i, these);
      }
      bars(i, next);
      i += 2;
    }
    st.tsf_state.sum_y = sum_y;
    st.tsf_state.sum_xy = sum_xy;
    st.tsf = forecasts.get(1);
    if (i < steps) {
      const std::array<double, 5> v = outputs(st.update(entering[i], leaving[i]));
      for (std::size_t m = 0; m < 5; ++m)
        if (out[m]) out[m][i] = v[m];
    }
    state = st;
  }
};

// inputs [real], options [period]; outputs [fosc, tsf, linreg, linregslope,
// linregintercept] (the optional ones empty unless their flags ask for them).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::fosc
