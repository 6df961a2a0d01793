#pragma once
// MAMA, the MESA adaptive moving average, and FAMA, the average that follows
// it at half its pace. The embedded homodyne discriminator (hd) measures each
// bar's in-phase value I1, quadrature value Q1 and smoothed cycle period; the
// phase and its change set the smoothing factor:
//   phase = 0 when I1 is zero (either sign), else atan(Q1 / I1) * 57.29577951308232
//   delta = prev_phase - phase, 1 unless above 1 (NaN included)
//   alpha = fast_limit / delta, raised to slow_limit, cut to fast_limit
//   mama  = fma(alpha, x, (1 - alpha) * mama)
//   fama  = fma(h, mama, (1 - h) * fama), h = 0.5 * alpha
// Outputs mama, fama and the optional dc_period (hd's smoothed period, not
// its raw one) and alpha. Output k belongs to bar 22 + k: the warm-up runs the
// discriminator's warm-up over bars 0 .. 21, seeds both averages with bar 22
// and steps bar 22, writing output 0; 23 bars give the first value.
//
// The arctangents (the discriminator's period and the phase): the whole-input
// run and the continuation call std::atan; the lane groups of the batch forms
// (one-lane groups included) call lane_atan, which agrees with it to about one
// unit in the last place. Those differences carry on through the recursions,
// so a batch lane agrees with the whole run within a small tolerance, not bit
// for bit; the lanes agree with each other bit for bit.
//
// Options [fast_limit, slow_limit], accepted when 0 < slow_limit <
// fast_limit <= 1; a state text must hold limits that pass the same test.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>

#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::mama {

inline constexpr double kDegreesPerRadian = 57.29577951308232;  // the double nearest 180 / pi
// The bar of the first output (the discriminator's warm-up reads bars 0 .. 21).
inline constexpr std::uint64_t kFirstBar = 22;

// The options check of every form (and of a state text's limits).
inline bool limits_ok(double fast_limit, double slow_limit) {
  return slow_limit > 0.0 && fast_limit > slow_limit && fast_limit <= 1.0;
}

// MAMA's part of one bar, after the discriminator has stepped: the phase from
// I1 and Q1, alpha from its change, then both averages. Every lane on its own,
// the same operations in every form.
template <class V, class Atan>
OVIRA_INLINE void advance(V& prev_phase, V& mama, V& fama, V& alpha, const V& fast_limit, const V& slow_limit,
                          const V& i1, const V& q1, const V& x, const Atan& atan_of) {
  const V phase = select(i1 == splat<V>(0.0), splat<V>(0.0), atan_of(q1 / i1) * splat<V>(kDegreesPerRadian));
  const V change = prev_phase - phase;
  const V delta = select(change > splat<V>(1.0), change, splat<V>(1.0));
  prev_phase = phase;
  V a = fast_limit / delta;
  a = select(a < slow_limit, slow_limit, a);
  a = select(a > fast_limit, fast_limit, a);
  mama = fmadd(a, x, (splat<V>(1.0) - a) * mama);
  const V h = splat<V>(0.5) * a;
  fama = fmadd(h, mama, (splat<V>(1.0) - h) * fama);
  alpha = a;
}

// {"hd", "prev_phase", "mama", "fama", "alpha", "fast_limit", "slow_limit"}.
struct State {
  homodynediscriminator::State hd;
  double prev_phase = 0.0;  // the latest bar's phase, in degrees
  double mama = 0.0;
  double fama = 0.0;
  double alpha = 0.0;       // the latest bar's alpha (written, never read by the step)
  double fast_limit = 0.0;
  double slow_limit = 0.0;

  // The state after bars 0 .. 22 of x (at least 23 bars, limits that pass
  // limits_ok), with the values of bar 22 in element 0 of each non-empty
  // output [mama, fama, dc_period, alpha].
  static State warm_up(Series x, double fast_limit, double slow_limit, std::span<const SeriesMut> out);

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("hd", &State::hd), json::field("prev_phase", &State::prev_phase),
                           json::field("mama", &State::mama), json::field("fama", &State::fama),
                           json::field("alpha", &State::alpha), json::field("fast_limit", &State::fast_limit),
                           json::field("slow_limit", &State::slow_limit));
  }
  // The limits pass the options check (the step's clamp relies on
  // slow_limit <= fast_limit, both numbers); hd checks its own rings.
  std::string json_check() const;
};

// The public state held by MamaState is the core state itself.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 2, kOutputs = 2, kOptionalOutputs = 2;

struct Desc {
  using State = mama::State;
  using Public = State;
  // The homodyne's rings as both batch forms return them: as the series' last
  // kernel call left them (each laid out oldest first before its bars).
  using Rings =
      homodynediscriminator::RingsAt<drivers::RingLayout::LastCall, drivers::RingLayout::LastCall, &State::hd>;
  struct Params {
    double fast_limit = 0.0, slow_limit = 0.0;
  };
  static constexpr std::size_t kInputs = mama::kInputs, kOutputs = mama::kOutputs,
                               kOptionalOutputs = mama::kOptionalOutputs;
  static constexpr bool kFma = true;       // the discriminator's blends and both averages
  static constexpr bool kLaneMath = true;  // batch lanes: lane_atan
  static constexpr std::size_t kMaxLanes = 8;

  static Params params(Options o) { return {drivers::option(o, 0), drivers::option(o, 1)}; }
  static bool options_ok(Options o) { return limits_ok(drivers::option(o, 0), drivers::option(o, 1)); }
  static std::uint64_t need(const Params&) { return kFirstBar + 1; }
  static std::uint64_t cursor(const Params&) { return kFirstBar + 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Output 0 of every output belongs to bar 22, the warm-up's last bar.
  static std::uint64_t lead(const Params&, std::size_t) { return 1; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], q.fast_limit, q.slow_limit, lead);
  }
  static Public finish(Inputs, State&& s, const Params&) { return std::move(s); }

  // Every lane steps its discriminator, then MAMA's part on the bar's I1
  // and Q1; the arctangent is the library's in the whole run and the
  // continuation, lane_atan in the batch lanes.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    namespace hd = homodynediscriminator;
    const auto hds = project_states(io.states, &State::hd);
    V prev_phase = gather_field<L>(io.states, &State::prev_phase);
    V mama = gather_field<L>(io.states, &State::mama);
    V fama = gather_field<L>(io.states, &State::fama);
    V alpha = gather_field<L>(io.states, &State::alpha);
    const V fast = gather_field<L>(io.states, &State::fast_limit);
    const V slow = gather_field<L>(io.states, &State::slow_limit);
    const hd::AtanFor<Io::kLaneMath> atan_of;
    const auto x = io.fresh(0);
    const auto out_mama = io.output(0), out_fama = io.output(1), out_dc = io.output(2), out_alpha = io.output(3);
    hd::with_stepper<L>(hds, io.steps, [&](auto& h) OVIRA_INLINE_LAMBDA {
      for (std::size_t i = 0; i < io.steps; ++i) {
        const V xi = x[i];
        const V dc = h.update(xi, atan_of);
        advance(prev_phase, mama, fama, alpha, fast, slow, h.i1_back(0), h.q1_back(0), xi, atan_of);
        out_mama.put(i, mama);
        out_fama.put(i, fama);
        if (out_dc.enabled()) out_dc.put(i, dc);
        if (out_alpha.enabled()) out_alpha.put(i, alpha);
      }
    });
    scatter_field<L>(prev_phase, io.states, &State::prev_phase);
    scatter_field<L>(mama, io.states, &State::mama);
    scatter_field<L>(fama, io.states, &State::fama);
    scatter_field<L>(alpha, io.states, &State::alpha);
  }
};

// inputs [real], options [fast_limit, slow_limit]; outputs [mama, fama,
// dc_period (flag 0), alpha (flag 1)], n - 22 values each. Limits outside
// 0 < slow_limit < fast_limit <= 1 (or not finite): InvalidOptions, tested
// first; fewer than 23 bars: NotEnoughData. Continuation: one value per new
// bar; an empty chunk is NotEnoughData and leaves the state unchanged.
// min_data: 23. Batch forms: lengths first, then the limits.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::mama
