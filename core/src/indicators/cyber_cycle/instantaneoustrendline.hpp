#pragma once
// INSTANTANEOUSTRENDLINE, Ehlers's instantaneous trendline: a two-pole
// filter of the prices whose factor alpha = 2 / (1 + dc) follows, bar by bar,
// the dominant cycle period dc measured by the embedded homodyne
// discriminator (`hd`, whose price ring is also the trendline's price
// history). With a2 = alpha * alpha and b = 1 - alpha, each product and sum
// rounded on its own and only the four accumulations fused:
//   it = fma(b + b, it1, fma((-b) * b, it2, fma(a2 * -0.25 + alpha, x0,
//            fma(0.5 * a2, x1, (-(a2 * -0.75 + alpha)) * x2))))
// (x0 the newest price, it1 and it2 the two previous trendline values).
// Outputs `trendline` = it and, optionally, `trigger` = (it + it) - it1 (twice
// the trendline minus the previous bar's), `dc_period` = dc and `alpha`.
// alpha is not clamped: it is above 1 while dc is below 1 (the first bar).
//
// The warm-up runs the homodyne warm-up over prices 0 .. 21 and seeds
//   it1 = (((x20 + x20) + x21) + x19) * 0.25, it2 = (((x19 + x19) + x20) + x18) * 0.25;
// output k belongs to price 22 + k, so 23 prices give the first value.
//
// The homodyne step's arctangent is the C library's in the whole run and the
// continuation and lane_atan in every lane group of the batch form
// (kLaneMath): a batch lane agrees with the whole run within that
// arctangent's rounding, and bit for bit with every other batch lane that
// ran the same series. The trendline update is the same operations in every
// form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::instantaneoustrendline {

namespace hd = homodynediscriminator;

// The smoothing factor of a bar with dominant cycle period dc.
template <class V>
OVIRA_INLINE V alpha_of(const V& dc) {
  return splat<V>(2.0) / (splat<V>(1.0) + dc);
}

// The bar's trendline from alpha, the three newest prices and the two
// previous trendline values.
template <class V>
OVIRA_INLINE V trendline(const V& alpha, const V& x0, const V& x1, const V& x2, const V& it1, const V& it2) {
  const V a2 = alpha * alpha;
  const V c0 = a2 * splat<V>(-0.25) + alpha;
  const V c1 = splat<V>(0.5) * a2;
  const V c2 = a2 * splat<V>(-0.75) + alpha;
  const V b = splat<V>(1.0) - alpha;
  const V d1 = b + b;
  const V d2 = negate(b) * b;
  const V t1 = fmadd(c1, x1, negate(c2) * x2);
  const V t2 = fmadd(c0, x0, t1);
  const V t3 = fmadd(d2, it2, t2);
  return fmadd(d1, it1, t3);
}

// {"hd", "it_prev", "it_prev2", "alpha"}.
struct State {
  hd::State hd;
  double it_prev = 0.0;   // trendline of the latest bar
  double it_prev2 = 0.0;  // trendline of the bar before
  double alpha = 0.0;     // alpha of the latest bar (written, never read by the step)

  // The state after prices 0 .. 21 (x holds at least 22): the homodyne
  // warm-up and the two seeded trendline values; alpha 0.
  static State warm_up(Series x);

  bool operator==(const State&) const = default;

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("hd", &State::hd), json::field("it_prev", &State::it_prev),
                           json::field("it_prev2", &State::it_prev2), json::field("alpha", &State::alpha));
  }
};
// The trendline's public state is its core state (hd's rings check their positions).
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 0, kOutputs = 1, kOptionalOutputs = 3;

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = instantaneoustrendline::State;
  using Public = IndicatorState;
  // The homodyne's rings as the by-asset form returns them: as the asset's
  // last kernel call left them (each laid out oldest first before its bars).
  using Rings = homodynediscriminator::RingsAt<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::hd>;
  static constexpr std::size_t kInputs = instantaneoustrendline::kInputs,
                               kOutputs = instantaneoustrendline::kOutputs,
                               kOptionalOutputs = instantaneoustrendline::kOptionalOutputs;
  static constexpr bool kFma = true;
  static constexpr bool kLaneMath = true;  // batch lanes: lane_atan in the homodyne step
  static constexpr std::size_t kMaxLanes = 4;

  // The warm-up consumes prices 0 .. 21; the kernel's first bar is price 22.
  static std::uint64_t need(const Params&) { return hd::kWarmUp + 1; }
  static std::uint64_t cursor(const Params&) { return hd::kWarmUp; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs in, const Params&) { return State::warm_up(in[0]); }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    const auto hds = project_states(io.states, &State::hd);
    V it1 = gather_field<L>(io.states, &State::it_prev);
    V it2 = gather_field<L>(io.states, &State::it_prev2);
    V alpha = gather_field<L>(io.states, &State::alpha);
    const hd::AtanFor<Io::kLaneMath> atan;
    const auto x = io.fresh(0);
    const auto it_out = io.output(0), trigger_out = io.output(1), dc_out = io.output(2), alpha_out = io.output(3);
    const bool any_optional = trigger_out.enabled() || dc_out.enabled() || alpha_out.enabled();
    hd::with_stepper<L>(hds, io.steps, [&](auto& h) OVIRA_INLINE_LAMBDA {
      for (std::size_t i = 0; i < io.steps; ++i) {
        const V dc = h.update(x[i], atan);
        alpha = alpha_of(dc);
        const V it = trendline(alpha, h.price_back(0), h.price_back(1), h.price_back(2), it1, it2);
        it2 = it1;
        it1 = it;
        it_out.put(i, it);
        if (any_optional) {
          if (trigger_out.enabled()) trigger_out.put(i, (it + it) - it2);
          if (dc_out.enabled()) dc_out.put(i, dc);
          if (alpha_out.enabled()) alpha_out.put(i, alpha);
        }
      }
    });
    scatter_field<L>(it1, io.states, &State::it_prev);
    scatter_field<L>(it2, io.states, &State::it_prev2);
    scatter_field<L>(alpha, io.states, &State::alpha);
  }
};

// inputs [real], no options; outputs [trendline, trigger, dc_period, alpha
// (the last three optional)]. By asset on the road train; no by-option form.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::instantaneoustrendline
