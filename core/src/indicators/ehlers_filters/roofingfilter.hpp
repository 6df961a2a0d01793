#pragma once
// ROOFINGFILTER: the Ehlers roofing filter, the high-pass filter followed by
// the super smoother over the high-pass values. Options [ss_period,
// hp_period] (the super smoother's period first); outputs `roofing` and,
// optionally, `highpass`.
//
// Per bar x (each stage exactly the step of its own filter):
//   h = highpass::step(hp_state, x)       the `highpass` value
//   r = supersmoother::step(ss_state, h)  the `roofing` value
// so ss_state.prev_real equals hp_state.y1 after every bar.
//
// Alignment, with M = max(nss, nhp): the warm-up steps bars 0 .. M - 1;
// `roofing` begins at bar M and `highpass` at bar nhp (its values of bars
// nhp .. M - 1 come from the warm-up). Both end with the input; `highpass` is
// bit for bit the stand-alone high-pass filter of period nhp.
//
// roofingfilter::State is a building block: the Hilbert transform embeds it,
// builds it with State::warm_up and advances it with roofingfilter::step, one
// template over the value type (State: double; SimdState<L>: lanes_t<L>);
// lane forms move in and out with load_states<L> / store_states<L> (also
// through project_states for the embedded state).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/ehlers_filters/highpass.hpp"
#include "indicators/ehlers_filters/supersmoother.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::roofingfilter {

struct State {
  highpass::State hp_state;       // the first stage over the input
  supersmoother::State ss_state;  // the second stage over the high-pass values

  // The coefficients of both stages (periods nss and nhp) with every other
  // field 0, stepped over the first min(max(nss, nhp), x.size()) bars. The
  // high-pass value of each of those bars goes to `highpass_out`, which holds
  // the last highpass_out.size() bars of x (bar i at element
  // i - (x.size() - highpass_out.size())), written only where that element
  // exists; empty: nothing is written. highpass_out.size() <= x.size().
  static State warm_up(Series x, std::uint64_t nss, std::uint64_t nhp, SeriesMut highpass_out = {});

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("hp_state", &State::hp_state), json::field("ss_state", &State::ss_state));
  }
};
// The public state is the core state.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 2, kOutputs = 1, kOptionalOutputs = 1;

// One bar on a state whose fields have the value type V (State, or
// SimdState<L> with V = lanes_t<L>): returns the roofing value, sets `h` to
// the bar's high-pass value and moves both stages.
template <class S, class V>
inline V step(S& s, const V& x, V& h) {
  h = highpass::step(s.hp_state, x);
  return supersmoother::step(s.ss_state, h);
}

// The lane form: both stages' lane forms, the high-pass stage first.
template <std::size_t L>
struct SimdState {
  highpass::SimdState<L> hp_state;
  supersmoother::SimdState<L> ss_state;

  lanes_t<L> update(const lanes_t<L>& x, lanes_t<L>& h) { return step(*this, x, h); }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {highpass::load_states<L>(project_states(refs, &State::hp_state)),
          supersmoother::load_states<L>(project_states(refs, &State::ss_state))};
}
// The moving fields of both stages; the coefficients stay.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  highpass::store_states<L>(s.hp_state, project_states(refs, &State::hp_state));
  supersmoother::store_states<L>(s.ss_state, project_states(refs, &State::ss_state));
}

// options [ss_period, hp_period] as whole periods.
struct Params {
  std::uint64_t ss = 0, hp = 0;

  static Params from(Options o) { return {to_count(drivers::option(o, 0)), to_count(drivers::option(o, 1))}; }
  // A period below 1 is refused, the super smoother's first.
  static bool ok(Options o) { return period_ok(drivers::option(o, 0)) && period_ok(drivers::option(o, 1)); }
  std::uint64_t longer() const { return std::max(ss, hp); }
};

// The descriptor the generic drivers run (see drivers/descriptor.hpp). The
// `highpass` output begins before the cursor when nhp < nss: its lead values
// come from the warm-up.
struct Desc : drivers::OptionsOf<Params> {
  using State = roofingfilter::State;
  using Public = IndicatorState;
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr bool kFma = true;  // its steps fuse products with sums
  static constexpr std::size_t kInputs = roofingfilter::kInputs, kOutputs = roofingfilter::kOutputs,
                               kOptionalOutputs = roofingfilter::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.longer(), 1); }
  static std::uint64_t cursor(const Params& q) { return q.longer(); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `highpass` begins at bar nhp, M - nhp bars before the cursor.
  static std::uint64_t lead(const Params& q, std::size_t m) { return m == 0 ? 0 : q.longer() - q.hp; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0].first(static_cast<std::size_t>(cursor(q))), q.ss, q.hp, lead[1]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    SimdState<Io::kLanes> s = load_states<Io::kLanes>(io.states);
    if (io.output(1).enabled()) {
      advance<true>(io, s);
    } else {
      advance<false>(io, s);
    }
    store_states<Io::kLanes>(s, io.states);
  }

 private:
  template <bool kHighpass, class Io>
  static void advance(const Io& io, SimdState<Io::kLanes>& s) {
    using V = typename Io::V;
    const auto x = io.fresh(0);
    const auto out = io.output(0);
    const auto out_hp = io.output(1);
    std::size_t i = 0;
    if constexpr (Io::kLanes > 1 && !Io::kSharedInput) {
      // Two bars at a time: one load of two bars per lane and one store of
      // two values per lane and output, instead of two gathers and scatters.
      for (; i + 1 < io.steps; i += 2) {
        V xa, xb, ha, hb;
        x.pair(i, xa, xb);
        const V ra = s.update(xa, ha);
        const V rb = s.update(xb, hb);
        out.put_pair(i, ra, rb);
        if constexpr (kHighpass) out_hp.put_pair(i, ha, hb);
      }
    }
    for (; i < io.steps; ++i) {
      V h;
      out.put(i, s.update(x[i], h));
      if constexpr (kHighpass) out_hp.put(i, h);
    }
  }
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::roofingfilter
