#pragma once
// MSW, the MESA sine wave of a fixed period p: the phase of the one-bin
// discrete Fourier transform of the last p prices at the frequency 1 / p,
// reported as its sine (`msw_sine`) and a lead line an eighth of a turn ahead
// (`msw_lead`).
//
// The transform of the first window (bars 0 .. p - 1) is taken directly
// (window_dft with the literal rows for 6 <= p <= 50, computed rows
// otherwise; 8 accumulator lanes from p = 8 on, else 4) and is never
// reported. Every later bar slides it: with w = 2 pi / p, wr = cos w,
// wi = sin w,
//   t  = fma(wr, rp, -(ip * wi))
//   ip = fma(wr, ip, rp * wi)            (rp before this bar)
//   rp = (entering - leaving) + t
// then the phase: atan(ip / rp) when |rp| > 0.001, otherwise -pi when
// ip < 0 and +pi else (NaN included); + pi when rp < 0; + pi / 2; wrapped
// into [0, 2 pi] (+ 2 pi below 0, then - 2 pi above 2 pi). Outputs
// sin(phase) and fma(sin, 0.7071067811865476, cos * 0.7071067811865476).
// The fallback is +-pi, so a transform with |rp| <= 0.001 ends at 3 pi / 2
// (rp >= 0 or NaN) or pi / 2 (rp < 0) whatever the sign of ip. The sums are
// slid, never recomputed: a NaN price keeps rp and ip NaN for good.
//
// Output k belongs to bar p + k. Every form slides the same state with the
// same operations, so the states of all forms are the same bits. The phase's
// arctangent and the sine and cosine: std::atan / std::sin / std::cos in the
// whole-input run and the continuation; lane_atan / lane_sincos in every lane
// group of the batch forms (kLaneMath), which agree with those to within
// 2e-15 in the outputs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/count.hpp"
#include "common/lane_math.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/sine_wave/twiddles.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::sine_wave {

inline constexpr double kPi = 3.141592653589793, kHalfPi = 1.5707963267948966;
inline constexpr double kLeadFactor = 0.7071067811865476;
inline constexpr double kPhaseGuard = 0.001;

// The library functions (whole-input run, continuation) and the lane ones
// (batch lane groups).
struct LibraryTrig {
  static double atan(double y) { return std::atan(y); }
  static void sincos(double x, double& s, double& c) {
    s = std::sin(x);
    c = std::cos(x);
  }
};
struct LaneTrig {
  template <class V>
  OVIRA_INLINE static V atan(const V& y) {
    return lane_atan(y);
  }
  template <class V>
  OVIRA_INLINE static void sincos(const V& x, V& s, V& c) {
    lane_sincos(x, s, c);
  }
};

// The phase of a transform (re, im), in [0, 2 pi] (or NaN).
template <class V, class Trig>
OVIRA_INLINE V phase(const V& re, const V& im) {
  const V pi = splat<V>(kPi);
  const V fallback = select(im < splat<V>(0.0), negate(pi), pi);
  V a;
  if constexpr (std::is_same_v<V, double>)
    a = vabs(re) > kPhaseGuard ? Trig::atan(im / re) : fallback;
  else
    a = select(vabs(re) > splat<V>(kPhaseGuard), Trig::atan(im / re), fallback);
  a = select(re < splat<V>(0.0), a + pi, a);
  a = a + splat<V>(kHalfPi);
  a = select(a < splat<V>(0.0), a + splat<V>(kTwoPi), a);
  return select(splat<V>(kTwoPi) < a, a + splat<V>(-kTwoPi), a);
}

// The sine line and the lead line of a phase.
template <class V, class Trig>
OVIRA_INLINE void sine_lines(const V& phase, V& sine, V& lead) {
  V c;
  Trig::sincos(phase, sine, c);
  lead = fmadd(sine, splat<V>(kLeadFactor), c * splat<V>(kLeadFactor));
}

}  // namespace ovira::sine_wave

namespace ovira::msw {

using sine_wave::LaneTrig;
using sine_wave::LibraryTrig;

// The sliding transform: {"rp", "ip", "wr", "wi"}.
struct State {
  double rp = 0.0;
  double ip = 0.0;
  double wr = 0.0;  // cos of the per-bar rotation 2 pi / p
  double wi = 0.0;  // its sine

  // The transform of the first window x[0 .. p - 1] (p >= 1) and the
  // rotation of period p.
  static State first_window(const double* x, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("rp", &State::rp), json::field("ip", &State::ip),
                           json::field("wr", &State::wr), json::field("wi", &State::wi));
  }
};

// One bar of the slide: `in` enters the window, `out` leaves it.
template <class V>
OVIRA_INLINE void slide(V& rp, V& ip, const V& wr, const V& wi, const V& in, const V& out) {
  const V t = fmadd(wr, rp, negate(ip * wi));
  ip = fmadd(wr, ip, rp * wi);
  rp = (in - out) + t;
}

// {"state", "real", "period", "cos_twiddles", "sin_twiddles"}: the public
// state held by MswState. `real` is the last `period` inputs, oldest first;
// the rows are those of the period (written with the state; the
// continuation reads only state, real and period).
struct IndicatorState {
  State state;
  std::vector<double> real;
  std::uint64_t period = 0;
  std::vector<double> cos_twiddles;
  std::vector<double> sin_twiddles;

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("real", &IndicatorState::real),
                           json::field("period", &IndicatorState::period),
                           json::field("cos_twiddles", &IndicatorState::cos_twiddles),
                           json::field("sin_twiddles", &IndicatorState::sin_twiddles));
  }
  // A period of at least 1, and `real` and both rows of `period` values.
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 2, kOptionalOutputs = 0;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = msw::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = msw::kInputs, kOutputs = msw::kOutputs,
                               kOptionalOutputs = msw::kOptionalOutputs;
  static constexpr bool kFma = true;
  static constexpr bool kLaneMath = true;  // batch lanes: lane_atan, lane_sincos
  // The step is a short chain per bar (the slide) and a long stretch of
  // independent polynomial work (the phase): eight lanes overlap it best
  // (by asset 3.5x a loop of whole runs; four lanes: 2.7x).
  static constexpr std::size_t kMaxLanes = 8;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  // The bar that leaves the window is p bars before the one that enters.
  static std::uint64_t lookback(const Params& q) { return q.period; }
  static State warm_up(Inputs in, const Params& q) { return State::first_window(in[0].data(), q.period); }
  static Public finish(Inputs in, State&& s, const Params& q);

  template <class Io>
  static void kernel(const Io& io) {
    if constexpr (Io::kLaneMath)
      run<Io, LaneTrig>(io);
    else
      run<Io, LibraryTrig>(io);
  }

 private:
  template <class Io, class Trig>
  static void run(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    V rp = gather_field<L>(io.states, &State::rp);
    V ip = gather_field<L>(io.states, &State::ip);
    const V wr = gather_field<L>(io.states, &State::wr);
    const V wi = gather_field<L>(io.states, &State::wi);
    const auto entering = io.fresh(0);
    const auto leaving = io.window(0);
    const auto sine_out = io.output(0), lead_out = io.output(1);
    for (std::size_t i = 0; i < io.steps; ++i) {
      slide(rp, ip, wr, wi, entering[i], leaving[i]);
      V sine, lead;
      sine_wave::sine_lines<V, Trig>(sine_wave::phase<V, Trig>(rp, ip), sine, lead);
      sine_out.put(i, sine);
      lead_out.put(i, lead);
    }
    scatter_field<L>(rp, io.states, &State::rp);
    scatter_field<L>(ip, io.states, &State::ip);
  }
};

// inputs [real], options [period]; outputs [msw_sine, msw_lead] of
// len - p values each. A period below 1 (or not finite): InvalidOptions;
// len <= p: NotEnoughData. min_data: p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::msw
