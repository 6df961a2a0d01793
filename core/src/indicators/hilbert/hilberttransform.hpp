#pragma once
// HILBERTTRANSFORM: a price series split into an in-phase and a quadrature
// component. The series passes through the Ehlers roofing filter (the
// high-pass filter, then the super smoother, roofingfilter::State); the
// in-phase component is the roofing value three bars back, the quadrature
// component the four-tap Hilbert filter over the last seven roofing values
// (homodynediscriminator::hilbert_fir, no gain). Options [ss_period,
// hp_period]; outputs in_phase, quadrature and, on request, roofing
// (optional 0) and highpass (optional 1).
//
// Alignment, with m = max(ss, hp): the warm-up steps bars 0 .. m - 1 (the
// roofing filter's own warm-up), then bars m .. m + 6, whose roofing values
// fill the ring; in_phase and quadrature begin at bar m + 7, roofing at bar
// m (7 values from the warm-up) and highpass at bar hp (m + 7 - hp values
// from the warm-up). Every output ends with the input; m + 8 bars give the
// first in_phase and quadrature values.
//
// Every form performs the same fused multiply-adds in the same order (the
// step below, one template over double and Lanes<L>): bit for bit the same
// values and states in the whole run, the continuation and both batch forms.
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/ehlers_filters/roofingfilter.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"
#include "indicators/hilbert/lane_ring.hpp"
#include "json/record.hpp"
#include "ring_buffer/fixed_ring_buffer.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::hilberttransform {

// {"rf_state", "buffer"}.
struct State {
  roofingfilter::State rf_state;       // the roofing filter after the last bar
  FixedRingBuffer<double, 7> buffer;  // the last seven roofing values (read as full)

  // The state after bars 0 .. m + 6 of x (x holds exactly m + 7 bars,
  // m = max(ss, hp)). roofing_out and highpass_out are empty (not asked for)
  // or end-aligned with x: roofing_out receives the roofing values of bars
  // m .. m + 6 (7 values), highpass_out the high-pass values of bars
  // hp .. m + 6 (m + 7 - hp values).
  static State warm_up(Series x, std::uint64_t ss, std::uint64_t hp, SeriesMut roofing_out, SeriesMut highpass_out);

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("rf_state", &State::rf_state), json::field("buffer", &State::buffer));
  }
  // The ring's position in range is its own reader's check; the step reads
  // all seven slots whatever its `count` says and leaves that `count` as read.
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 2, kOutputs = 2, kOptionalOutputs = 2;

// The form in which kernels advance L states (L = 1: the whole run and the
// continuation): the roofing filter's lane form and the ring of roofing
// values as a LaneRings (written back at the scalar positions).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  roofingfilter::SimdState<L> rf_state;
  hilbert::LaneRings<L, 7> buffer;

  // One bar x: the roofing value r (pushed into the ring), the high-pass
  // value h, the in-phase value (the roofing value three bars before r) and
  // the quadrature value (the Hilbert filter over the ring).
  OVIRA_INLINE void update(const V& x, V& h, V& r, V& in_phase, V& quadrature) {
    r = roofingfilter::step(rf_state, x, h);
    const auto b = buffer.next();
    b.put(0, r);
    in_phase = b.back(0, 3);
    quadrature = homodynediscriminator::hilbert_fir(r, b.back(0, 2), b.back(0, 4), b.back(0, 6));
  }
};

// Gathers up to L states (lanes beyond refs.size() hold zeros); every ring
// read as full from its `index` (in range: the ring's reader sees to it).
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  OVIRA_CHECK(refs.size() <= L);
  for (std::size_t l = 0; l < refs.size(); ++l) OVIRA_CHECK(hilbert::steppable(refs[l]->buffer));
  SimdState<L> s;
  s.rf_state = roofingfilter::load_states<L>(project_states(refs, &State::rf_state));
  s.buffer.gather_from(0, refs, [](const State& st) -> const auto& { return st.buffer; });
  return s;
}
// Writes lane l back into refs[l], the states load_states read.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  OVIRA_CHECK(refs.size() <= L);
  roofingfilter::store_states<L>(s.rf_state, project_states(refs, &State::rf_state));
  s.buffer.scatter_to(0, refs, [](State& st) -> auto& { return st.buffer; });
}

struct Desc : drivers::OptionsOf<roofingfilter::Params> {
  using State = hilberttransform::State;
  using Public = IndicatorState;
  // The ring of roofing values as both batch forms return it: as the series'
  // last kernel call left it (laid out oldest first before its bars).
  using Rings =
      drivers::Rings<drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::LastCall, &State::buffer>>;
  static constexpr std::size_t kInputs = hilberttransform::kInputs, kOutputs = hilberttransform::kOutputs,
                               kOptionalOutputs = hilberttransform::kOptionalOutputs;
  static constexpr bool kFma = true;  // the roofing filter and the Hilbert filter
  static constexpr std::size_t kMaxLanes = 4;

  // m + 8 bars for the first in_phase and quadrature values (saturating).
  static std::uint64_t need(const Params& q) { return sat_add(q.longer(), 8); }
  static std::uint64_t cursor(const Params& q) { return sat_add(q.longer(), 7); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // roofing begins 7 bars before the cursor, highpass m + 7 - hp bars.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 2 ? 7 : m == 3 ? cursor(q) - q.hp : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0].first(static_cast<std::size_t>(cursor(q))), q.ss, q.hp, lead[2], lead[3]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    SimdState<L> s = load_states<L>(io.states);
    const auto x = io.fresh(0);
    const auto in_phase = io.output(0), quadrature = io.output(1), roofing = io.output(2), highpass = io.output(3);
    const bool optional = roofing.enabled() || highpass.enabled();
    V h, r, i, q;
    std::size_t t = 0;
    if constexpr (L > 1 && L <= 4 && !Io::kSharedInput) {
      // By asset: two bars at a time, one load of two bars per lane and a
      // transpose in, the same out (the steps themselves one bar at a time).
      V x1, h1, r1, i1, q1;
      for (; t + 2 <= io.steps; t += 2) {
        V x0;
        x.pair(t, x0, x1);
        s.update(x0, h, r, i, q);
        s.update(x1, h1, r1, i1, q1);
        in_phase.put_pair(t, i, i1);
        quadrature.put_pair(t, q, q1);
        if (optional) {
          if (roofing.enabled()) roofing.put_pair(t, r, r1);
          if (highpass.enabled()) highpass.put_pair(t, h, h1);
        }
      }
    }
    for (; t < io.steps; ++t) {
      s.update(x[t], h, r, i, q);
      in_phase.put(t, i);
      quadrature.put(t, q);
      if (optional) {
        if (roofing.enabled()) roofing.put(t, r);
        if (highpass.enabled()) highpass.put(t, h);
      }
    }
    store_states<L>(s, io.states);
  }
};

// inputs [real], options [ss_period, hp_period]; outputs [in_phase,
// quadrature, roofing, highpass] (n - m - 7, n - m - 7, n - m, n - hp values;
// the optional ones empty unless asked for). A period below 1:
// InvalidOptions; fewer than m + 8 values: NotEnoughData (whole input: the
// options first; batch forms: the lengths first). min_data: m + 8.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::hilberttransform
