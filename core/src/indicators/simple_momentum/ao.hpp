#pragma once
// AO, the awesome oscillator: the 5-bar SMA of the median price
// m = (high + low) * 0.5 minus its 34-bar SMA.
//
// Inputs high, low; no options; output `ao` (n - 34 values, the first for bar
// 34), optional outputs `short_sma` (n - 5, from bar 5), `long_sma` (n - 34,
// from bar 34) and `medprice` (n, from bar 0). The warm-up consumes bars
// 0 .. 33 and writes the optional outputs' first values.
//
// The two averages are two embedded SMA states (their sums and multipliers
// side by side, the JSON form of a 2-lane SMA state), advanced by sma::step
// over one shared ring of the last 34 median prices: the long window's
// leaving value is the ring's oldest slot, the short window's the value five
// pushes back. The by-asset batch runs on the road train; there is no
// by-option form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "indicators/price_transforms/medprice.hpp"
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/lane_access.hpp"
#include "ring_buffer/kernel_rings.hpp"

namespace ovira::ao {

inline constexpr std::uint64_t kShort = 5, kLong = 34;

// The short (lane 0) and long (lane 1) SMA states side by side.
struct SmaPair {
  std::array<double, 2> sum{};         // the sums of the last 5 and the last 34 median prices
  std::array<double, 2> multiplier{};  // 1/5 and 1/34

  // Object form only; unknown keys refused.
  static constexpr json::Rules json_rules{"struct SimdState", false, json::Unknown::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("sum", &SmaPair::sum), json::field("multiplier", &SmaPair::multiplier));
  }
};

struct State {
  Buffer<double> buffer;  // the last 34 median prices; full, the oldest at `index`
  SmaPair sma_state;

  // Consumes bars 0 .. 33 (the series hold at least 34). `medprice` (when not
  // empty, at least 34 values) receives m of bars 0 .. 33, `short_sma` (when
  // not empty, at least 29 values) the 5-bar means of bars 5 .. 33, each from
  // its element 0.
  static State warm_up(Series high, Series low, SeriesMut medprice, SeriesMut short_sma);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("sma_state", &State::sma_state));
  }
  // The step reads the ring's oldest slot and the slot five pushes back: the
  // ring must be full with capacity 34.
  std::string json_check() const;
};
using IndicatorState = State;

// The median price of a bar (MEDPRICE).
template <class V>
inline V median(const V& high, const V& low) {
  return medprice::Formula::value(high, low);
}

// Lane form of the two sums: lane l of each belongs to state l.
template <std::size_t L>
struct Sums {
  sma::SimdState<L> short_sma, long_sma;
};
template <std::size_t L, class Refs>
Sums<L> load_sums(const Refs& refs) {
  using V = lanes_t<L>;
  const auto at = [&](std::array<double, 2> SmaPair::*f, std::size_t k) {
    return rb_detail::gather<V>([&](std::size_t l) { return (refs[l]->sma_state.*f)[k]; });
  };
  return {{at(&SmaPair::sum, 0), at(&SmaPair::multiplier, 0)}, {at(&SmaPair::sum, 1), at(&SmaPair::multiplier, 1)}};
}
// Only the sums change.
template <std::size_t L, class Refs>
void store_sums(const Sums<L>& s, const Refs& refs) {
  for (std::size_t l = 0; l < L; ++l) {
    refs[l]->sma_state.sum[0] = rb_detail::lane(s.short_sma.sum, l);
    refs[l]->sma_state.sum[1] = rb_detail::lane(s.long_sma.sum, l);
  }
}

inline constexpr std::size_t kInputs = 2, kOptions = 0, kOutputs = 1, kOptionalOutputs = 3;

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = ao::State;
  using Public = IndicatorState;
  // The ring of median prices as the by-asset form returns it: as the
  // asset's last kernel call left it (AO has no by-option form).
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::buffer>>;
  static constexpr std::size_t kInputs = ao::kInputs, kOutputs = ao::kOutputs,
                               kOptionalOutputs = ao::kOptionalOutputs;
  // 4 lanes per kernel call: at 8 the sums, their multipliers and the lane
  // views no longer fit the registers (8 lanes ran at 0.7x the one-lane loop
  // per asset, 2 and 4 at 1.1x).
  static constexpr std::size_t kMaxLanes = 4;

  static std::uint64_t need(const Params&) { return kLong + 1; }
  static std::uint64_t cursor(const Params&) { return kLong; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Outputs ao, short_sma, long_sma, medprice: `short_sma` starts at bar 5
  // and `medprice` at bar 0, so the warm-up writes their first 29 and 34.
  static std::uint64_t lead(const Params&, std::size_t m) {
    return m == 1 ? kLong - kShort : m == 3 ? kLong : 0;
  }
  static State warm_up(Inputs in, const Params&, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], lead[3], lead[1]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return std::move(s); }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    // One lane: the state's own ring; by asset: one ring of lane vectors,
    // every lane laid out oldest first.
    with_kernel_rings<L, false>([&](std::size_t l) -> Buffer<double>& { return io.states[l]->buffer; },
                                [&](auto& ring) { run(io, ring); });
  }

 private:
  // Inlined into the ring's scope: called out of line, the loop kept the
  // one-lane ring's position in memory, stored and reloaded every bar on the
  // critical path (1M bars: 2.88 ms out of line, 1.28 ms inlined).
  template <class Io, class Ring>
  OVIRA_INLINE static void run(const Io& io, Ring& ring) {
    constexpr std::size_t L = Io::kLanes;
    Sums<L> s = load_sums<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1);
    const auto ao_out = io.output(0), short_out = io.output(1), long_out = io.output(2), med_out = io.output(3);
    const bool extra = short_out.enabled() || long_out.enabled() || med_out.enabled();
    for (std::size_t i = 0; i < io.steps; ++i) {
      const auto m = median(high[i], low[i]);
      const auto old = ring.oldest();  // 34 bars back, leaving the long window
      ring.push(m);
      const auto a = s.short_sma.update(m, ring.back(kShort));
      const auto b = s.long_sma.update(m, old);
      ao_out.put(i, a - b);
      if (extra) {
        if (short_out.enabled()) short_out.put(i, a);
        if (long_out.enabled()) long_out.put(i, b);
        if (med_out.enabled()) med_out.put(i, m);
      }
    }
    store_sums<L>(s, io.states);
  }
};

// Whole input: [ao, short_sma (flag 0), long_sma (flag 1), medprice (flag 2)]
// and the state. High of fewer than 35 values: NotEnoughData; low of another
// length: InvalidInputs. Options are not read. Continuation: one value of
// each output per new bar. min_data: 35.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::ao
