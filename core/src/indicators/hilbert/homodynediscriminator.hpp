#pragma once
// HOMODYNEDISCRIMINATOR, Ehlers' homodyne discriminator: the dominant cycle
// period of a price series, bar by bar, in bars. Each bar smooths the price
// (weights 4, 3, 2, 1), removes the trend with a Hilbert filter whose gain
// follows the last period, forms the in-phase and quadrature components,
// mixes the bar's complex value with the previous one and turns the phase
// advance into a period, which is limited and smoothed twice. Output
// `dc_period` = `smooth_period` after each bar, from bar 22 on.
//
// Also the building block of the cycle indicators (instantaneous trend line,
// MAMA, adaptive sine wave, trend mode, cyber-cycle Fisher), which keep a
// `State` as their field "hd" and advance it with the one-bar step of
// `SimdState<L>` (load_states / update / store_states), the same template
// in the whole run (one lane, double) and in the batch lanes (Lanes<L>), or,
// for a call of a few bars in one lane (a continuation bar by bar), of
// `InPlace`, the same operations on the state's own rings; with_stepper
// picks the form.
//
// Arithmetic: every fmadd below is a fused multiply-add, every other product
// and sum is rounded on its own, in the order written; warm-up and step
// share the helpers, so they agree bit for bit. The arctangent of the step
// is std::atan in the whole run and the continuation, lane_atan
// (common/lane_math.hpp, within one unit in the last place) in every lane
// group of the batch forms: a batch lane can differ from the whole run in the
// last bits of the period and what follows from it, and agrees bit for bit
// with every other batch lane that ran the same series.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "common/error.hpp"
#include "common/lane_math.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "json/record.hpp"
#include "indicators/hilbert/lane_ring.hpp"
#include "ring_buffer/fixed_ring_buffer.hpp"
#include "ring_buffer/lane_access.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::homodynediscriminator {

// ------------------------------------------------------------ arithmetic

// The four-tap Hilbert filter over the values 0, 2, 4 and 6 bars back of a
// ring of seven: B + A with A = fma(x0, 0.0962, x2 * 0.5769) and
// B = fma(x4, -0.5769, x6 * -0.0962). No gain; its in-phase partner is x3.
template <class V>
OVIRA_INLINE V hilbert_fir(const V& x0, const V& x2, const V& x4, const V& x6) {
  const V a = fmadd(x0, splat<V>(0.0962), x2 * splat<V>(0.5769));
  const V b = fmadd(x4, splat<V>(-0.5769), x6 * splat<V>(-0.0962));
  return b + a;
}

// The price smoothing over the four newest prices (x0 the newest).
template <class V>
OVIRA_INLINE V smooth_price(const V& x0, const V& x1, const V& x2, const V& x3) {
  return (fmadd(x0, splat<V>(4.0), x1 * splat<V>(3.0)) + fmadd(x2, splat<V>(2.0), x3)) * splat<V>(0.1);
}

// The filter gain of a bar, from the previous bar's period.
template <class V>
OVIRA_INLINE V gain(const V& period) {
  return fmadd(period, splat<V>(0.075), splat<V>(0.54));
}

// The arctangent of the step: the C library's (whole run, continuation) or
// the lane version (batch lane groups).
struct LibraryAtan {
  template <class V>
  V operator()(const V& x) const {
    if constexpr (std::is_same_v<V, double>) {
      return std::atan(x);
    } else {
      alignas(16) double t[V::size];
      x.store(t);
      for (double& v : t) v = std::atan(v);
      return V::load(t);
    }
  }
};
struct LaneAtan {
  template <class V>
  OVIRA_INLINE V operator()(const V& x) const {
    return lane_atan(x);
  }
};
// The arctangent for a kernel's Io::kLaneMath.
template <bool kLaneMath>
using AtanFor = std::conditional_t<kLaneMath, LaneAtan, LibraryAtan>;

// The discriminator part of a bar, after the bar's (i1, q1) and the filtered
// jI = fir(i1 ring) * k, jQ = fir(q1 ring) * k: the smoothed I2/Q2, the
// smoothed real and imaginary parts of their product with the last bar's,
// the period measured from the phase advance, limited to 0.67 .. 1.5 times
// the last period and to 6 .. 50, then smoothed twice. Returns the new
// smooth_period.
//
// The candidate is the last period where Im or Re is zero (NaN counts as
// non-zero); a NaN measurement becomes 1.5 * period.
template <class V, class Atan>
OVIRA_INLINE V measure(V& i2_prev, V& q2_prev, V& re_prev, V& im_prev, V& period, V& smooth_period, const V& i1,
                       const V& q1, const V& ji, const V& jq, const Atan& atan) {
  const V i2 = fmadd(i1 - jq, splat<V>(0.2), i2_prev * splat<V>(0.8));
  const V q2 = fmadd(q1 + ji, splat<V>(0.2), q2_prev * splat<V>(0.8));
  V re = fmadd(i2, i2_prev, q2_prev * q2);
  V im = fmadd(i2, q2_prev, negate(i2_prev) * q2);
  i2_prev = i2;
  q2_prev = q2;
  re = fmadd(re, splat<V>(0.2), re_prev * splat<V>(0.8));
  im = fmadd(im, splat<V>(0.2), im_prev * splat<V>(0.8));
  re_prev = re;
  im_prev = im;
  const V p = period;
  const V zero = splat<V>(0.0);
  const V turn = splat<V>(6.283185307179586) / atan(im / re);
  // The candidate c is `turn`, or the last period where Im or Re is zero;
  // the limits are c = min(c, 1.5 P) (NaN on either side: the other side),
  // then max(c, 0.67 P) (likewise), then 6 .. 50. Written so that the
  // bar-to-bar chain (turn -> period) passes two bounds and no select:
  // - Where P is finite, 1.5 P and 0.67 P are numbers and the limits come
  //   out as clamp(c) = max(min(c, hi), lo), hi = min(1.5 P, 50) and lo =
  //   min(max(0.67 P, 6), 50) (min and max distribute over each other; the
  //   result is >= 6, so no signed zero can tell the forms apart).
  // - Where P is not finite, the new period is fma(c, 0.2, 0.8 P) = 0.8 P
  //   (+-inf or NaN) for any c that is a number, and both forms give one.
  // - The last period's clamp(P) is known before `turn`: where the
  //   candidate is P, both bounds become clamp(P), and max(min(turn,
  //   clamp(P)), clamp(P)) is clamp(P) whatever turn is (NaN included).
  // The selects and bounds are thus off the chain, whose limits are one
  // min and one max (was a select through general registers and three
  // bounds); the same period and smooth_period in every case.
  // (vmin_nb / vmax_nb: no branch on the data where the optimiser would
  // make one.)
  const V hi = vmin_nb(splat<V>(1.5) * p, splat<V>(50.0));
  const V lo = vmin_nb(vmax_nb(splat<V>(0.67) * p, splat<V>(6.0)), splat<V>(50.0));
  const V kept = vmax_nb(vmin_nb(p, hi), lo);
  const auto measured = im != zero;
  const V hi_c = select(measured, select(re != zero, hi, kept), kept);
  const V lo_c = select(measured, select(re != zero, lo, kept), kept);
  const V c = vmax_nb(vmin_nb(turn, hi_c), lo_c);
  period = fmadd(c, splat<V>(0.2), p * splat<V>(0.8));
  smooth_period = fmadd(period, splat<V>(0.33), smooth_period * splat<V>(0.67));
  return smooth_period;
}

// ------------------------------------------------------------ state

// {"price_buf", "smooth_buf", "detrender_buf", "iq1_buf", "i2_prev",
//  "q2_prev", "re_prev", "im_prev", "period", "smooth_period"}. Every ring
// is full once the warm-up has run, and stays full. A text is read with its
// ring positions and counts as written: the rings' own reader refuses an
// `index` outside a ring or a `count` above its capacity; a `count` below
// it is kept, and the step reads every ring as full all the same.
struct State {
  FixedRingBuffer<double, 4> price_buf;      // the last 4 prices
  FixedRingBuffer<double, 7> smooth_buf;     // the last 7 smoothed prices
  FixedRingBuffer<double, 7> detrender_buf;  // the last 7 detrended values
  FixedRingBuffer<Pair, 7> iq1_buf;          // the last 7 (i1, q1) pairs
  double i2_prev = 0.0;
  double q2_prev = 0.0;
  double re_prev = 0.0;
  double im_prev = 0.0;
  double period = 0.0;
  double smooth_period = 0.0;  // the dominant cycle period, in bars

  // The state after values[0 .. 21] (at least 22 values; exactly these are
  // read): from the all-zero state, each stage runs once the ring it reads
  // is full (the price ring at the 4th value, the smoothed one at the 10th,
  // the detrended one at the 16th, the pair ring at the 22nd), and the
  // discriminator part runs once, on the 22nd. Ring positions 2, 5, 6, 0;
  // period 1.2000000000000002 and smooth_period 0.3960000000000001 for any
  // input whose values stay finite.
  static State warm_up(Series values);

  // One bar with the library arctangent (the whole run's step); returns the
  // new smooth_period.
  double update(double price);

  bool operator==(const State&) const = default;

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(
        json::field("price_buf", &State::price_buf), json::field("smooth_buf", &State::smooth_buf),
        json::field("detrender_buf", &State::detrender_buf), json::field("iq1_buf", &State::iq1_buf),
        json::field("i2_prev", &State::i2_prev), json::field("q2_prev", &State::q2_prev),
        json::field("re_prev", &State::re_prev), json::field("im_prev", &State::im_prev),
        json::field("period", &State::period), json::field("smooth_period", &State::smooth_period));
  }
};

// The four rings of a homodyne state at the member path Outer... of an
// indicator's state (none: the homodyne's own state), laid out as kByAsset
// and kByOption in the batch forms (drivers/ring_layout.hpp).
template <drivers::RingLayout kByAsset, drivers::RingLayout kByOption, auto... Outer>
using RingsAt = drivers::Rings<drivers::Ring<kByAsset, kByOption, Outer..., &State::price_buf>,
                               drivers::Ring<kByAsset, kByOption, Outer..., &State::smooth_buf>,
                               drivers::Ring<kByAsset, kByOption, Outer..., &State::detrender_buf>,
                               drivers::Ring<kByAsset, kByOption, Outer..., &State::iq1_buf>>;
using IndicatorState = State;

// ------------------------------------------------------------ step

// The form in which kernels advance L states (L = 1: doubles; the whole run,
// the continuation and one-lane groups): each ring a LaneRing (lane_ring.hpp:
// laid out oldest first by load_states, written back by store_states into
// the same states at the positions the scalar pushes would have reached, so
// a state that went through lanes is the state the scalar step leaves,
// given the same arctangent, ring positions included; the batch forms then
// lay the rings out as the descriptors' Rings say). The pair ring is two
// lane rings, i1 and q1. A kernel must hand store_states the states it
// loaded, unchanged in between.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  // The four seven-value rings are pushed once per bar each: one position.
  enum Ring : std::size_t { kSmooth, kDetrender, kI1, kQ1 };
  hilbert::LaneRings<L, 4> price;
  hilbert::LaneRings<L, 7, 4> rings;
  V i2_prev, q2_prev, re_prev, im_prev, period, smooth_period;

  // The value pushed k bars before the newest (k = 0 the newest).
  V price_back(std::size_t k) const { return price.back(0, k); }
  V smooth_back(std::size_t k) const { return rings.back(kSmooth, k); }
  V detrender_back(std::size_t k) const { return rings.back(kDetrender, k); }
  V i1_back(std::size_t k) const { return rings.back(kI1, k); }
  V q1_back(std::size_t k) const { return rings.back(kQ1, k); }

  // One bar: pushes the price, the smoothed price, the detrended value and
  // the pair (i1, q1), then measures the period. Returns the new
  // smooth_period. `atan`: LibraryAtan or LaneAtan (AtanFor<Io::kLaneMath>).
  template <class Atan>
  OVIRA_INLINE V update(const V& x, const Atan& atan) {
    const auto p = price.next();
    p.put(0, x);
    const V k = gain(period);
    const V sm = smooth_price(x, p.back(0, 1), p.back(0, 2), p.back(0, 3));
    const auto r = rings.next();
    const auto fir = [&](Ring g) { return hilbert_fir(r.back(g, 0), r.back(g, 2), r.back(g, 4), r.back(g, 6)); };
    r.put(kSmooth, sm);
    const V dt = fir(kSmooth) * k;
    r.put(kDetrender, dt);
    const V qv = fir(kDetrender) * k;
    const V iv = r.back(kDetrender, 3);
    r.put(kI1, iv);
    r.put(kQ1, qv);
    const V ji = fir(kI1) * k;
    const V jq = fir(kQ1) * k;
    return measure(i2_prev, q2_prev, re_prev, im_prev, period, smooth_period, iv, qv, ji, jq, atan);
  }
};

// Gathers up to L states (refs[l] for lane l; lanes beyond refs.size() hold
// zeros), every ring read as full from its `index` (the positions in range:
// the rings' reader sees to it).
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  using S = SimdState<L>;
  OVIRA_CHECK(refs.size() <= L);
  for (std::size_t l = 0; l < refs.size(); ++l) {
    const State& s = *refs[l];
    OVIRA_CHECK(hilbert::steppable(s.price_buf) && hilbert::steppable(s.smooth_buf) &&
                hilbert::steppable(s.detrender_buf) && hilbert::steppable(s.iq1_buf));
  }
  S v;
  v.price.gather_from(0, refs, [](const State& s) -> const auto& { return s.price_buf; });
  v.rings.gather_from(S::kSmooth, refs, [](const State& s) -> const auto& { return s.smooth_buf; });
  v.rings.gather_from(S::kDetrender, refs, [](const State& s) -> const auto& { return s.detrender_buf; });
  for (const std::size_t part : {0, 1}) {
    v.rings.gather(part == 0 ? S::kI1 : S::kQ1, refs.size(), [&](std::size_t l, std::size_t j) {
      return hilbert::oldest_first(refs[l]->iq1_buf, j)[part];
    });
  }
  v.i2_prev = gather_field<L>(refs, &State::i2_prev);
  v.q2_prev = gather_field<L>(refs, &State::q2_prev);
  v.re_prev = gather_field<L>(refs, &State::re_prev);
  v.im_prev = gather_field<L>(refs, &State::im_prev);
  v.period = gather_field<L>(refs, &State::period);
  v.smooth_period = gather_field<L>(refs, &State::smooth_period);
  return v;
}

// Writes lane l back into refs[l] for each state given (at most L): the very
// states load_states read, whose ring positions place the values.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& v, const Refs& refs) {
  using S = SimdState<L>;
  OVIRA_CHECK(refs.size() <= L);
  v.price.scatter_to(0, refs, [](State& s) -> auto& { return s.price_buf; });
  v.rings.scatter_to(S::kSmooth, refs, [](State& s) -> auto& { return s.smooth_buf; });
  v.rings.scatter_to(S::kDetrender, refs, [](State& s) -> auto& { return s.detrender_buf; });
  for (std::size_t l = 0; l < refs.size(); ++l) {
    auto& r = refs[l]->iq1_buf;
    v.rings.store_lane(S::kI1, l, r.index, [&](std::size_t slot, double x) { r.vals[slot][0] = x; });
    v.rings.store_lane(S::kQ1, l, r.index, [&](std::size_t slot, double x) { r.vals[slot][1] = x; });
    r.index = v.rings.index_after(r.index);
  }
  scatter_field<L>(v.i2_prev, refs, &State::i2_prev);
  scatter_field<L>(v.q2_prev, refs, &State::q2_prev);
  scatter_field<L>(v.re_prev, refs, &State::re_prev);
  scatter_field<L>(v.im_prev, refs, &State::im_prev);
  scatter_field<L>(v.period, refs, &State::period);
  scatter_field<L>(v.smooth_period, refs, &State::smooth_period);
}

// One state stepped where it lies (doubles), for calls of a few bars, where
// gathering the rings into the lane form and scattering them back would cost
// more than the bars: the operations of SimdState<1>::update in the same
// order on the same values, each ring read at its own position, so the
// results and the state left are those of the lane form bit for bit. The
// same readers as SimdState (price_back, i1_back, q1_back, ...).
struct InPlace {
  State& s;

  explicit InPlace(State& state) : s(state) {
    OVIRA_CHECK(hilbert::steppable(s.price_buf) && hilbert::steppable(s.smooth_buf) &&
                hilbert::steppable(s.detrender_buf) && hilbert::steppable(s.iq1_buf));
  }

  double price_back(std::size_t k) const { return back(s.price_buf, k); }
  double smooth_back(std::size_t k) const { return back(s.smooth_buf, k); }
  double detrender_back(std::size_t k) const { return back(s.detrender_buf, k); }
  double i1_back(std::size_t k) const { return back(s.iq1_buf, k)[0]; }
  double q1_back(std::size_t k) const { return back(s.iq1_buf, k)[1]; }

  template <class Atan>
  OVIRA_INLINE double update(double x, const Atan& atan) {
    push(s.price_buf, x);
    const double k = gain(s.period);
    const double sm = smooth_price(x, price_back(1), price_back(2), price_back(3));
    const auto fir = [](auto&& at) OVIRA_INLINE_LAMBDA { return hilbert_fir(at(0), at(2), at(4), at(6)); };
    push(s.smooth_buf, sm);
    const double dt = fir([&](std::size_t j) OVIRA_INLINE_LAMBDA { return smooth_back(j); }) * k;
    push(s.detrender_buf, dt);
    const double qv = fir([&](std::size_t j) OVIRA_INLINE_LAMBDA { return detrender_back(j); }) * k;
    const double iv = detrender_back(3);
    push(s.iq1_buf, Pair{iv, qv});
    const double ji = fir([&](std::size_t j) OVIRA_INLINE_LAMBDA { return i1_back(j); }) * k;
    const double jq = fir([&](std::size_t j) OVIRA_INLINE_LAMBDA { return q1_back(j); }) * k;
    return measure(s.i2_prev, s.q2_prev, s.re_prev, s.im_prev, s.period, s.smooth_period, iv, qv, ji, jq, atan);
  }

 private:
  // Slot tables of a full ring of N (positions checked in range): the slot
  // of the value k pushes before the newest at position i, and the position
  // after a push at i. Table reads instead of wrap tests: the position
  // moves on every call, and a continuation's calls run between other code,
  // so a wrap test would often be mispredicted.
  template <std::size_t N>
  struct Slots {
    std::array<std::array<std::uint8_t, N>, N> back{};
    std::array<std::uint8_t, N> next{};
    constexpr Slots() {
      for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t k = 0; k < N; ++k) back[i][k] = static_cast<std::uint8_t>((i + 2 * N - 1 - k) % N);
        next[i] = static_cast<std::uint8_t>((i + 1) % N);
      }
    }
  };
  template <std::size_t N>
  static constexpr Slots<N> kSlots{};

  template <class T, std::size_t N>
  static OVIRA_INLINE const T& back(const FixedRingBuffer<T, N>& r, std::size_t k) {
    return r.vals[kSlots<N>.back[r.index][k]];
  }
  // FixedRingBuffer::push on a full ring (`count` left as it is).
  template <class T, std::size_t N>
  static OVIRA_INLINE void push(FixedRingBuffer<T, N>& r, const T& v) {
    r.vals[r.index] = v;
    r.index = kSlots<N>.next[r.index];
  }
};

// Calls with at most this many bars step a single state in place.
inline constexpr std::size_t kInPlaceSteps = 4;

// Runs body(h) once, h the form that steps the states refs[l] (at most L)
// over a call of `steps` bars: InPlace for one lane and at most
// kInPlaceSteps bars, else SimdState<L> loaded from them and stored back
// after the body. Both forms give the same bits.
template <std::size_t L, class Refs, class Body>
OVIRA_INLINE void with_stepper(const Refs& refs, std::size_t steps, Body&& body) {
  if constexpr (L == 1) {
    if (steps <= kInPlaceSteps && refs.size() == 1) {
      InPlace h(*refs[0]);
      body(h);
      return;
    }
  }
  SimdState<L> h = load_states<L>(refs);
  body(h);
  store_states<L>(h, refs);
}

inline double State::update(double price) {
  const std::array<State*, 1> self{this};
  SimdState<1> v = load_states<1>(self);
  const double sp = v.update(price, LibraryAtan{});
  store_states<1>(v, self);
  return sp;
}

// ------------------------------------------------------------ indicator

inline constexpr std::size_t kInputs = 1, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;
inline constexpr std::size_t kWarmUp = 22;  // values the warm-up consumes

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = homodynediscriminator::State;
  using Public = IndicatorState;
  // The rings as the by-asset form returns them: as the asset's last kernel
  // call left them (each laid out oldest first before its bars).
  using Rings = RingsAt<drivers::RingLayout::LastCall, drivers::RingLayout::Kept>;
  static constexpr std::size_t kInputs = homodynediscriminator::kInputs, kOutputs = homodynediscriminator::kOutputs,
                               kOptionalOutputs = homodynediscriminator::kOptionalOutputs;
  static constexpr bool kFma = true;
  static constexpr bool kLaneMath = true;  // batch lanes: lane_atan
  static constexpr std::size_t kMaxLanes = 8;

  static std::uint64_t need(const Params&) { return kWarmUp + 1; }
  static std::uint64_t cursor(const Params&) { return kWarmUp; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs in, const Params&) { return State::warm_up(in[0]); }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    const auto x = io.fresh(0);
    const auto out = io.output(0);
    const AtanFor<Io::kLaneMath> atan;
    with_stepper<L>(io.states, io.steps, [&](auto& s) OVIRA_INLINE_LAMBDA {
      for (std::size_t i = 0; i < io.steps; ++i) out.put(i, s.update(x[i], atan));
    });
  }
};

// inputs [real], no options; output [dc_period] (n - 22 values, from bar 22).
// Fewer than 23 values: NotEnoughData. Continuation: one value per new bar.
// min_data: 23. By asset on the road train; no by-option form.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::homodynediscriminator
