#pragma once
// ADXR, the average directional movement rating: the mean of the current ADX
// and the ADX of p - 1 bars before,
//   adxr_t = (adx_t + adx_{t-p+1}) * 0.5.
//
// Inputs high, low, close; option period; output `adxr` (the first value for
// bar 3p - 3); optional outputs `adx` (from bar 2p - 1), `dx`, `atr` (from
// bar p) and `tr` (from bar 1), the values ADX gives for the same bars.
//
// The state is the ADX state ("adx_state", advanced by ADX's own step) and a
// ring of the last p - 1 ADX values ("buffer"). The period must be at least
// 2: with a period of 1 the ring would have no slot for the value the next
// bar reads, so such a period is refused as InvalidOptions in every form.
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
#include "indicators/average_directional/adx.hpp"
#include "indicators/drivers/bar_pairs.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/kernel_rings.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::adxr {

struct State {
  adx::State adx_state;
  // The ADX of the last p - 1 bars, the oldest at `index` (capacity p - 1,
  // always full).
  Buffer<double> buffer;

  // Consumes bars 0 .. 3p-4 (at least 3p - 3 bars, p >= 2): ADX's warm-up,
  // then p - 2 bars of its step; the ring then holds the ADX of bars
  // 2p-2 .. 3p-4. Each non-empty output receives its values of those bars
  // from element 0: `adx` bars 2p-1 .. 3p-4 (p - 2 values), `dx` and `atr`
  // bars p .. 3p-4 (2p - 3 values), `tr` bars 1 .. 3p-4 (3p - 4 values).
  static State warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut adx_out, SeriesMut dx_out,
                       SeriesMut atr_out, SeriesMut tr_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("adx_state", &State::adx_state), json::field("buffer", &State::buffer));
  }
  // Every bar reads the slot it overwrites, so the ring must be full, and it
  // holds p - 1 values of the period the ADX weights were made for.
  std::string json_check() const;
};
using IndicatorState = State;

// The rating of one bar, in any lane width: the plain sum of the two ADX
// values, then the product with 0.5.
template <class V>
inline V rating(const V& adx, const V& old) {
  return (old + adx) * splat<V>(0.5);
}

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 1, kOptionalOutputs = 4;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = adxr::State;
  using Public = IndicatorState;
  // The ring of ADX values as the batch forms return it: by asset as the
  // asset's last kernel call left it, by option where its own pushes left
  // it.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::buffer>>;
  // 2 lanes per kernel call, as ADX: its lane state fills the registers.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses products with sums
  static constexpr std::size_t kInputs = adxr::kInputs, kOutputs = adxr::kOutputs,
                               kOptionalOutputs = adxr::kOptionalOutputs;

  // At least 2 (see the file comment); NaN fails.
  static bool options_ok(Options o) { return period_ok(drivers::option(o, 0), 2.0); }
  static std::uint64_t need(const Params& q) { return sat_mul_sub(q.period, 3, 2); }
  static std::uint64_t cursor(const Params& q) { return sat_sub(sat_mul(q.period, 3), 3); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Outputs adxr, adx, dx, atr, tr: their first bars 3p-3, 2p-1, p, p, 1.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    const std::uint64_t p = q.period;
    switch (m) {
      case 1: return sat_sub(p, 2);
      case 2:
      case 3: return sat_sub(sat_mul(p, 2), 3);
      case 4: return sat_sub(sat_mul(p, 3), 4);
      default: return 0;
    }
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, lead[1], lead[2], lead[3], lead[4]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    with_state_rings(io, &State::buffer, [&](auto& ring) { run(io, ring); });
  }

 private:
  template <class Io, class Ring>
  static void run(const Io& io, Ring& ring) {
    constexpr std::size_t L = Io::kLanes;
    const auto refs = project_states(io.states, &State::adx_state);
    adx::SimdState<L> s = adx::load_states<L>(refs);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto adxr_out = io.output(0), adx_out = io.output(1), dx_out = io.output(2), atr_out = io.output(3),
               tr_out = io.output(4);
    const bool extra = adx_out.enabled() || dx_out.enabled() || atr_out.enabled() || tr_out.enabled();
    typename adx::SimdState<L>::V tr, dx;
    std::size_t i = 0;
    if constexpr (L == 1) {
      // Two bars at a time (adx::TwoBars); the ring moves bar by bar.
      adx::TwoBars t(s);
      std::array<double, 3> last{s.dx_state.di_state.prev_high, s.dx_state.di_state.prev_low,
                                 s.dx_state.atr_state.tr_state.prev_close};
      const auto bars = [&](std::size_t j, const auto& cur, const auto& prev) OVIRA_INLINE_LAMBDA {
        Lanes<2> d, trs, r;
        const Lanes<2> a = t.step(cur, prev, d, trs, r);
        const double old0 = ring.oldest();
        ring.push(a.first());
        const double old1 = ring.oldest();
        ring.push(a.second());
        rating(a, Lanes<2>::of(old0, old1)).store(adxr_out.at[0] + j);
        if (extra) {
          if (adx_out.enabled()) a.store(adx_out.at[0] + j);
          if (dx_out.enabled()) d.store(dx_out.at[0] + j);
          if (atr_out.enabled()) t.atr(trs).store(atr_out.at[0] + j);
          if (tr_out.enabled()) r.store(tr_out.at[0] + j);
        }
      };
      i = drivers::bar_pairs<3>({high.at[0], low.at[0], close.at[0]}, last, io.steps, bars);
      t.keep(s, last);
    }
    for (; i < io.steps; ++i) {
      const auto a = s.step(high[i], low[i], close[i], tr, dx);
      const auto old = ring.oldest();
      ring.push(a);
      adxr_out.put(i, rating(a, old));
      if (extra) {
        if (adx_out.enabled()) adx_out.put(i, a);
        if (dx_out.enabled()) dx_out.put(i, dx);
        if (atr_out.enabled()) atr_out.put(i, s.atr());
        if (tr_out.enabled()) tr_out.put(i, tr);
      }
    }
    adx::store_states<L>(s, refs);
  }
};

// Whole input: [adxr (len - 3p + 3), adx (len - 2p + 1, flag 0), dx (len - p,
// flag 1), atr (len - p, flag 2), tr (len - 1, flag 3)] and the final state.
// A period below 2 or not finite: InvalidOptions; len < 3p - 2:
// NotEnoughData; low or close of another length: InvalidInputs.
// Continuation: one value of each output per new bar. Empty chunk:
// NotEnoughData. min_data: 3p - 2, saturating (0 for a period below 1).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::adxr
