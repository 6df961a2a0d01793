#pragma once
// The arithmetic that trend mode and the cyber cycle Fisher transform share:
// a homodyne discriminator measures the dominant cycle period of the prices,
// a cyber cycle follows them with fixed or period-driven coefficients, and a
// slowly decaying peak tracks the cycle's magnitude.
//
// One bar, in this order:
//   1. the homodyne takes the price (on every bar, also in fixed mode);
//   2. adaptive mode only (alpha == 0 or is_adaptive): from its smoothed
//      period s, a = 2 / (max(s, 3) + 1) (a NaN period counts as 3) and the
//      cyber cycle's coefficients of a;
//   3. the cyber cycle takes the price: cycle;
//   4. pk = max(0.991 * pk, |cycle|), a NaN on one side giving the other;
//   5. trending = 1.0 where pk > 0 and |cycle| < pk * 0.2, else 0.0.
//
// Each indicator keeps the parts as fields of its own state (hd, cc, pk,
// alpha, is_adaptive), builds it with `start` and runs its kernel through
// `run` (both from CycleDesc), handing both a tail of its own for what it
// derives from the cycle and the peak of each bar.
//
// The homodyne in the lanes: by asset every lane has its own (its arctangent
// the lane version in the batch forms, see homodynediscriminator.hpp); by
// option every lane sees the same prices, and the homodyne does not depend on
// alpha, so one scalar homodyne (the library arctangent) serves the group and
// is copied into every lane's state at the end. Everything else is the same
// operations in every form.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "common/error.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/cyber_cycle/cybercycle.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::trend_cycle {

// Bars the warm-up consumes; output 0 belongs to the last of them.
inline constexpr std::uint64_t kWarmBars = 56;
// The first bar of the warm-up whose cyber cycle runs its recurrence.
inline constexpr std::size_t kFirstCycleBar = 6;

// The smoothing factor of adaptive mode from the homodyne's smoothed period.
template <class V>
OVIRA_INLINE V adaptive_alpha(const V& smooth_period) {
  const V s = select(smooth_period > splat<V>(3.0), smooth_period, splat<V>(3.0));
  return splat<V>(2.0) / (s + splat<V>(1.0));
}

// The peak after a bar whose cycle has the magnitude m.
template <class V>
OVIRA_INLINE V peak(const V& pk, const V& m) {
  const V d = splat<V>(0.991) * pk;
  return select(unordered(m, m), d, vmax(d, m));
}

// 1.0 where the bar is trending, else 0.0 (any NaN gives 0.0).
template <class V>
OVIRA_INLINE V trending(const V& m, const V& pk) {
  const V zero = splat<V>(0.0);
  return select(pk > zero, select(m < pk * splat<V>(0.2), splat<V>(1.0), zero), zero);
}

// What both indicators can give of a bar, each where it was asked for: the
// trend flag, the cycle and the peak.
template <std::size_t L>
struct BarOutputs {
  drivers::OutColumn<L> trend, cycle, peak;
  OVIRA_INLINE void put(std::size_t i, const lanes_t<L>& c, const lanes_t<L>& m, const lanes_t<L>& pk) const {
    if (trend.enabled()) trend.put(i, trending(m, pk));
    if (cycle.enabled()) cycle.put(i, c);
    if (peak.enabled()) peak.put(i, pk);
  }
};

// Whether a state steps in adaptive mode: alpha == 0 (-0.0 too) or its flag.
inline bool adaptive(double alpha, bool is_adaptive) { return alpha == 0.0 || is_adaptive; }

// Step 2: the coefficients of adaptive mode from the smoothed period.
template <class V>
OVIRA_INLINE cybercycle::Coefficients<V> adaptive_coefficients(const V& smooth_period) {
  return cybercycle::coefficients(adaptive_alpha(smooth_period));
}

// Step 2 for the lanes in `mode`.
template <std::size_t L, class M>
OVIRA_INLINE void adapt(cybercycle::Lane<L>& cc, const cybercycle::Coefficients<lanes_t<L>>& c, const M& mode) {
  cc.coef = select(mode, c.coef, cc.coef);
  cc.d1 = select(mode, c.d1, cc.d1);
  cc.d2 = select(mode, c.d2, cc.d2);
}

// The shared parts of a state, by reference (the owner's fields).
struct Parts {
  homodynediscriminator::State& hd;
  cybercycle::State& cc;
  double& pk;
};

// Bars 0 .. 55 of x (at least 56): the parts from their start (`alpha` sets
// the fixed coefficients; adaptive mode overwrites them before their first
// use), with on_bar(t, cycle) after each bar t = 6 .. 55 once pk is updated.
// Bars 0 .. 5 fill the cyber cycle's rings and seed its two cycles; the
// homodyne fills its rings over bars 0 .. 21 and measures its first period at
// bar 21 (its smoothed period is 0 before), then steps.
template <class OnBar>
void warm_up(Series x, double alpha, bool is_adaptive, const Parts& p, OnBar&& on_bar) {
  OVIRA_CHECK(x.size() >= kWarmBars);
  p.cc = cybercycle::State::warm_up(x, alpha);
  p.hd = homodynediscriminator::State::warm_up(x);
  p.pk = 0.0;
  const bool adapt_each_bar = adaptive(alpha, is_adaptive);
  for (std::size_t t = kFirstCycleBar; t < kWarmBars; ++t) {
    if (t >= homodynediscriminator::kWarmUp) p.hd.update(x[t]);
    if (adapt_each_bar) {
      const double sp = t + 1 >= homodynediscriminator::kWarmUp ? p.hd.smooth_period : 0.0;
      const cybercycle::Coefficients<double> c = adaptive_coefficients(sp);
      p.cc.coef = c.coef, p.cc.d1 = c.d1, p.cc.d2 = c.d2;
    }
    const double cycle = p.cc.update_filling(x[t]);
    p.pk = peak(p.pk, std::fabs(cycle));
    on_bar(t, cycle);
  }
}

// A state S (fields hd, cc, pk, alpha, is_adaptive) after bars 0 .. 55 of x,
// built adaptive for alpha == 0 (-0.0 too), with on_bar(s, t, cycle) after
// each bar t = 6 .. 55.
template <class S, class OnBar>
S start(Series x, double alpha, OnBar&& on_bar) {
  S s;
  s.alpha = alpha;
  s.is_adaptive = alpha == 0.0;
  warm_up(x, alpha, s.is_adaptive, {s.hd, s.cc, s.pk}, [&](std::size_t t, double cycle) { on_bar(s, t, cycle); });
  return s;
}

// Element 0 of each output that is not empty from the values of bar 55.
template <std::size_t K>
void write_first(std::span<const SeriesMut> out, const double (&v)[K]) {
  OVIRA_CHECK(out.size() == K && !out[0].empty());
  for (std::size_t m = 0; m < K; ++m)
    if (!out[m].empty()) out[m][0] = v[m];
}

// The homodyne of one kernel call: one per lane, or one for the whole group
// where every lane sees the same prices (by option).
template <class Io, bool kShared = Io::kSharedInput>
struct Homodyne;

template <class Io>
struct Homodyne<Io, false> {
  static constexpr std::size_t L = Io::kLanes;

  // Runs body(hd) with hd this part stepping the lanes' own homodynes
  // (homodynediscriminator::with_stepper: in place for a few bars in one
  // lane, else in the lane form, stored back after the body).
  template <class Refs, class Body>
  OVIRA_INLINE static void with(const Refs& refs, std::size_t steps, Body&& body) {
    homodynediscriminator::with_stepper<L>(refs, steps, [&](auto& h) OVIRA_INLINE_LAMBDA {
      Homodyne<Io, false>::Of<std::remove_reference_t<decltype(h)>> hd{h};
      body(hd);
    });
  }

  template <class H>
  struct Of {
    H& hd;
    // Bar i (price: its lane values); the coefficients of adaptive mode after
    // it where `adaptive` is set.
    template <class Column>
    OVIRA_INLINE void step(const Column&, std::size_t, const lanes_t<L>& price, bool adaptive,
                           cybercycle::Coefficients<lanes_t<L>>& c) {
      const lanes_t<L> sp = hd.update(price, homodynediscriminator::AtanFor<Io::kLaneMath>{});
      if (adaptive) c = adaptive_coefficients(sp);
    }
  };
};

template <class Io>
struct Homodyne<Io, true> {
  static constexpr std::size_t L = Io::kLanes;
  homodynediscriminator::SimdState<1> hd;

  template <class Refs>
  explicit Homodyne(const Refs& refs) : hd(homodynediscriminator::load_states<1>(first_of(refs))) {}
  // Runs body(h) with h the group's homodyne, stored into every lane's
  // state after it.
  template <class Refs, class Body>
  OVIRA_INLINE static void with(const Refs& refs, std::size_t, Body&& body) {
    Homodyne h(refs);
    body(h);
    h.store(refs);
  }
  // Lane 0's price of bar i, read once for the group; the coefficients once
  // for the group too.
  template <class Column>
  OVIRA_INLINE void step(const Column& x, std::size_t i, const lanes_t<L>&, bool adaptive,
                         cybercycle::Coefficients<lanes_t<L>>& c) {
    const double sp = hd.update(x.at[0][i], homodynediscriminator::LibraryAtan{});
    if (adaptive) {
      const cybercycle::Coefficients<double> one = adaptive_coefficients(sp);
      c = {splat<lanes_t<L>>(one.coef), splat<lanes_t<L>>(one.d1), splat<lanes_t<L>>(one.d2)};
    }
  }
  // Every lane's homodyne is the group's.
  template <class Refs>
  void store(const Refs& refs) const {
    const auto one = first_of(refs);
    homodynediscriminator::store_states<1>(hd, one);
    for (std::size_t l = 1; l < refs.size(); ++l) *refs[l] = *one[0];
  }

 private:
  template <class Refs>
  static std::array<homodynediscriminator::State*, 1> first_of(const Refs& refs) {
    return {refs[0]};
  }
};

// A kernel call of an indicator built on these parts. S is its state (fields
// hd, cc, pk, alpha, is_adaptive); the tail derives the bar's outputs:
//   Tail tail(io);                          gathers what else it keeps
//   tail.bar(i, cycle, magnitude, pk);      after bar i (pk updated)
//   tail.store(io);                         scatters it back
template <class S, class Io, class Tail>
OVIRA_INLINE void run(const Io& io) {
  constexpr std::size_t L = Io::kLanes;
  using V = lanes_t<L>;
  cybercycle::Lane<L> cc = cybercycle::Lane<L>::load(project_states(io.states, &S::cc));
  V pk = gather_field<L>(io.states, &S::pk);
  // Adaptive lanes: alpha == 0 or the flag.
  alignas(16) double flag[L];
  bool any = false;
  for (std::size_t l = 0; l < L; ++l) {
    const bool a = adaptive(io.states[l]->alpha, io.states[l]->is_adaptive);
    flag[l] = a ? 1.0 : 0.0;
    any = any || a;
  }
  const auto mode = load_lanes<V>(flag) > splat<V>(0.0);
  cybercycle::Coefficients<V> coefficients{cc.coef, cc.d1, cc.d2};
  Tail tail(io);
  const auto x = io.fresh(0);
  Homodyne<Io>::with(project_states(io.states, &S::hd), io.steps, [&](auto& hd) OVIRA_INLINE_LAMBDA {
    for (std::size_t i = 0; i < io.steps; ++i) {
      const V price = x[i];
      hd.step(x, i, price, any, coefficients);
      if (any) adapt<L>(cc, coefficients, mode);
      const V cycle = cc.step(price);
      const V m = vabs(cycle);
      pk = peak(pk, m);
      tail.bar(i, cycle, m, pk);
    }
  });
  cc.store(project_states(io.states, &S::cc));
  scatter_field<L>(pk, io.states, &S::pk);
  tail.store(io);
}

// The descriptor parts of the indicators built on these bars (D: the
// indicator's descriptor, with its outputs and a Tail<Io>; S: its state, with
// a static warm_up(Series, double alpha, std::span<const SeriesMut> lead)).
// The option alpha in [0, 1), 0 meaning adaptive (non-finite values are
// refused before options_ok); 56 bars give the first value, output 0 written
// by the warm-up; the batch lanes take the lane transcendentals; groups run as
// wide as they come, so that by option one homodyne serves all lanes.
template <class D, class S>
struct CycleDesc {
  using State = S;
  using Public = S;
  // The rings as the batch forms return them: by asset the homodyne's and
  // the cyber cycle's as the asset's last kernel call left them (each laid
  // out oldest first before its bars); by option the homodyne's, which one
  // copy serves the group with, where its pushes left them, and the cyber
  // cycle's as the last kernel call left them.
  using Rings = drivers::Rings<
      homodynediscriminator::RingsAt<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &S::hd>,
      cybercycle::RingsAt<drivers::RingLayout::LastCall, drivers::RingLayout::LastCall, &S::cc>>;
  struct Params {
    double alpha = 0.0;
  };
  static constexpr std::size_t kInputs = 1;
  static constexpr bool kFma = true;            // the homodyne, the cyber cycle
  static constexpr bool kLaneMath = true;       // lane_atan by asset, and the tail's own
  static constexpr bool kOptionsFirst = true;   // alpha before the lengths, as the whole input
  static constexpr std::size_t kMaxLanes = 16;  // by option: one homodyne for the group
  // A NaN stays in every output: the cycle's and the Fisher transform's
  // recursions keep it, the peak and the flag never become NaN.
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};

  static Params params(Options o) { return {drivers::option(o, 0)}; }
  static bool options_ok(Options o) {
    const double a = drivers::option(o, 0);
    return a >= 0.0 && a < 1.0;
  }
  static std::uint64_t need(const Params&) { return kWarmBars; }
  static std::uint64_t cursor(const Params&) { return kWarmBars; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Output 0 belongs to bar 55, the warm-up's last bar.
  static std::uint64_t lead(const Params&, std::size_t) { return 1; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return S::warm_up(in[0], q.alpha, lead);
  }
  static Public finish(Inputs, State&& s, const Params&) { return std::move(s); }

  template <class Io>
  static void kernel(const Io& io) {
    run<S, Io, typename D::template Tail<Io>>(io);
  }
};

}  // namespace ovira::trend_cycle
