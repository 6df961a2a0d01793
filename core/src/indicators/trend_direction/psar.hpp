#pragma once
// PSAR, Wilder's parabolic stop and reverse: a stop that trails the price and
// accelerates towards it with every new extreme, flipping sides when the
// price crosses it.
//
// Inputs high, low; options acceleration_factor (the step, and the starting
// acceleration) and max_acceleration_factor (its cap); output `psar`, the
// first value for bar 1 (n - 1 values). The step of bar j reads bars j - 2,
// j - 1 and j, so the public state keeps the last two highs and lows and a
// continuation clamps across the seam exactly as inside one input. Both batch
// forms are loops of the whole-input run.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "json/record.hpp"

namespace ovira::psar {

// lower(a, b) = a < b ? a : b and higher(a, b) = a > b ? a : b: a NaN in
// either operand gives b. The step always puts the bar's own price first, so
// a NaN high or low never enters the stop, the extreme or the acceleration.
inline double lower(double a, double b) { return a < b ? a : b; }
inline double higher(double a, double b) { return a > b ? a : b; }

// m ? a : b on the bits, so that the compiler keeps it a select: as a
// branch, the new-extreme test that raises the acceleration mispredicted on
// a good part of the bars (1M bars: 6.2 ms with the branch, 4.9 ms with the
// select).
inline double choose(bool m, double a, double b) {
  const std::uint64_t mask = std::uint64_t{0} - static_cast<std::uint64_t>(m);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & mask) | (std::bit_cast<std::uint64_t>(b) & ~mask));
}

// The clamp of the two earlier bars' lows (highs), to be taken with the
// candidate as lower(clamp_low(l1, l2), candidate): the same value, bits
// included, as lower(l1, lower(l2, candidate)) in every case. On equal values
// both forms give the later operand (the candidate before l2 before l1); a
// NaN low drops out of both (NaN in both: the candidate; a NaN candidate: the
// candidate). The clamp depends on the inputs alone, so the stop's chain from
// bar to bar takes one comparison instead of two.
inline double clamp_low(double l1, double l2) { return l2 != l2 ? l1 : lower(l1, l2); }
inline double clamp_high(double h1, double h2) { return h2 != h2 ? h1 : higher(h1, h2); }

// a < b ? x : y as a comparison and a select in the vector registers: the
// acceleration's chain from bar to bar does not pass through the integer
// registers (choose's moves there and back).
inline double choose_less(double a, double b, double x, double y) {
#if OVIRA_SSE2
  const __m128d m = _mm_cmplt_sd(detail::low_half(a), detail::low_half(b));
  return _mm_cvtsd_f64(_mm_or_pd(_mm_and_pd(m, detail::low_half(x)), _mm_andnot_pd(m, detail::low_half(y))));
#else
  return choose(a < b, x, y);
#endif
}

// The running values after the last processed bar.
struct State {
  double psar = 0.0;     // the stop of the last bar (its output)
  double extream = 0.0;  // extreme point: highest high while up, lowest low while down
  double accel = 0.0;    // current acceleration factor
  double af_step = 0.0;  // option acceleration_factor
  double max_af = 0.0;   // option max_acceleration_factor
  bool uptrend = false;
  json::Unit state;

  // One bar j after bars j - 2 (h2, l2) and j - 1 (h1, l1); returns its stop.
  //   candidate = fma(accel, extream - psar, psar)
  //   up:   stop = lower(l1, lower(l2, candidate)); reverse when stop > low
  //   down: stop = higher(h1, higher(h2, candidate)); reverse when high > stop
  // On a reversal the stop is the old extreme extended by this bar, the new
  // extreme this bar's low (high) and the acceleration restarts at af_step;
  // otherwise a new extreme raises the acceleration by af_step, capped at
  // max_af (uncapped when max_af is NaN).
  double step(double h2, double l2, double h1, double l1, double h, double l) {
    const double candidate = std::fma(accel, extream - psar, psar);
    const double sum = af_step + accel;
    const double raised = max_af != max_af ? sum : lower(sum, max_af);
    if (uptrend) {
      const double s = lower(clamp_low(l1, l2), candidate);
      const double e = higher(h, extream);
      if (s > l) {
        uptrend = false;
        psar = e;
        extream = l;
        accel = af_step;
      } else {
        psar = s;
        accel = choose_less(extream, h, raised, accel);
        extream = e;
      }
    } else {
      const double s = higher(clamp_high(h1, h2), candidate);
      const double e = lower(l, extream);
      if (h > s) {
        uptrend = true;
        psar = e;
        extream = h;
        accel = af_step;
      } else {
        psar = s;
        accel = choose_less(l, extream, raised, accel);
        extream = e;
      }
    }
    return psar;
  }

  // Bars 0 and 1: the trend is up when high[0] + low[0] <= high[1] + low[1]
  // (a NaN sum gives down); bar 0 sets the stop (its low while up, its high
  // while down) and the extreme (the other end); bar 1 runs the step with bar
  // 0 alone as the clamp. Returns the state after bar 1; `first` = its stop.
  static State warm_up(Series high, Series low, double af_step, double max_af, double& first);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("psar", &State::psar), json::field("extream", &State::extream),
                           json::field("accel", &State::accel), json::field("af_step", &State::af_step),
                           json::field("max_af", &State::max_af), json::field("uptrend", &State::uptrend),
                           json::field("state", &State::state));
  }
};

// The public state: the running values and the highs and lows of the last two
// bars, older first (the clamp of the next bars).
struct IndicatorState {
  State state;
  std::vector<double> high;
  std::vector<double> low;

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("high", &IndicatorState::high),
                           json::field("low", &IndicatorState::low));
  }
  // The continuation reads exactly two kept bars: `high` and `low` hold two
  // values each.
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 2, kOptions = 2, kOutputs = 1, kOptionalOutputs = 0;
inline constexpr std::uint64_t kKept = 2;  // bars before a new one that its step reads

// options [acceleration_factor, max_acceleration_factor]: the step must be
// above 0 and below the cap (NaN in either fails both tests).
struct Params {
  double af_step = 0.0;
  double max_af = 0.0;

  static Params from(Options o) { return {drivers::option(o, 0), drivers::option(o, 1)}; }
  static bool ok(Options o) {
    const double a = drivers::option(o, 0), m = drivers::option(o, 1);
    return a > 0.0 && a < m;
  }
};

struct Desc : drivers::OptionsOf<Params> {
  using State = psar::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = psar::kInputs, kOutputs = psar::kOutputs,
                               kOptionalOutputs = psar::kOptionalOutputs;
  static constexpr std::size_t kMaxLanes = 1;  // the batch forms loop the whole run
  static constexpr bool kFma = true;           // the candidate stop is one fma
  static constexpr bool kLoopChecksPerRun = true;

  static std::uint64_t need(const Params&) { return 2; }
  static std::uint64_t cursor(const Params&) { return 2; }
  static std::uint64_t lookback(const Params&) { return kKept; }
  // The stop of bar 1 comes from the warm-up.
  static std::uint64_t lead(const Params&, std::size_t) { return 1; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    double first = 0.0;
    State s = State::warm_up(in[0], in[1], q.af_step, q.max_af, first);
    lead[0][0] = first;
    return s;
  }
  static Public finish(Inputs in, State&& s, const Params&) {
    const auto last = [](Series x) { return std::vector<double>(x.end() - kKept, x.end()); };
    return {s, last(in[0]), last(in[1])};
  }
  static drivers::Kept<Desc> kept(Public& st) { return {&st.state, {&st.high, &st.low}, kKept}; }
  static Result<Run<Public>> whole(Inputs in, Options o, Flags f) { return drivers::whole_input<Desc>(in, o, f); }

  // One lane only: every view starts two bars before its first new bar.
  template <class Io>
  static void kernel(const Io& io) {
    static_assert(Io::kLanes == 1, "PSAR runs its batch forms as loops of the scalar run");
    OVIRA_CHECK(io.lookback[0] == kKept);
    const double* h = io.in[0][0];
    const double* l = io.in[1][0];
    double* out = io.out[0][0];
    State s = *io.states[0];
    for (std::size_t i = 0; i < io.steps; ++i) out[i] = s.step(h[i], l[i], h[i + 1], l[i + 1], h[i + 2], l[i + 2]);
    *io.states[0] = s;
  }
};

// Whole input: [psar (len - 1)] and the state. acceleration_factor not above
// 0 or not below max_acceleration_factor (NaN included): InvalidOptions; high
// of fewer than 2 values: NotEnoughData; low of another length: InvalidInputs.
// Continuation: one value per new bar (empty chunk: NotEnoughData; unequal
// lengths: InvalidInputs). min_data: 2. Batch forms: one whole run per asset
// or option set, each checked in that order; the first failing run decides.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::psar
