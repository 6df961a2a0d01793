#pragma once
// WAD, Williams' accumulation/distribution: a running sum over price bars. A
// close above the previous close adds its distance above the true low (the
// lower of the previous close and the bar's low), a close below it adds its
// (negative) distance below the true high (the higher of the previous close
// and the bar's high); an unchanged close, or a NaN on either side, adds +0.
//
// Inputs high, low, close; no options; output `wad`, one value per bar from
// bar 1 (bar 0 only hands its close to bar 1). The state is the last close
// and the sum. The by-asset batch runs on the road train; there is no
// by-option form.
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "common/lanes.hpp"
#include "indicators/accumulation_volume/running.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/true_range/tr.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::wad {

struct State {
  double prev_close = 0.0;  // close of the last bar, kept as it came (NaN included)
  double wad = 0.0;         // the sum after that bar

  bool operator==(const State&) const = default;

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("prev_close", &State::prev_close), json::field("wad", &State::wad));
  }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 3, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

// The increment of one bar in any lane width, without a branch: both terms
// are formed and the comparisons clear the one that does not apply. At most
// one is set, and a set term is never 0 or NaN (close differs from the true
// extreme, which lies on the previous close's side of it), so the increment
// is the set term or +0, whatever the width. A NaN high or low falls back to
// the previous close (true_high / true_low).
template <class V>
inline V increment(const V& high, const V& low, const V& close, const V& prev_close) {
  const V zero = splat<V>(0.0);
  const V down = select(close < prev_close, close - tr::true_high(high, prev_close), zero);
  const V up = select(prev_close < close, close - tr::true_low(low, prev_close), zero);
  return down + up;
}

// One bar: the sum plus the bar's increment; the bar's close becomes the
// previous close. Returns the new sum.
template <class V>
inline V step(V& wad, V& prev_close, const V& high, const V& low, const V& close) {
  wad = wad + increment(high, low, close, prev_close);
  prev_close = close;
  return wad;
}

template <std::size_t L>
struct SimdState {
  lanes_t<L> wad, prev_close;

  lanes_t<L> update(const lanes_t<L>& high, const lanes_t<L>& low, const lanes_t<L>& close) {
    return step(wad, prev_close, high, low, close);
  }
};
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::wad), gather_field<L>(refs, &State::prev_close)};
}
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.wad, refs, &State::wad);
  scatter_field<L>(s.prev_close, refs, &State::prev_close);
}

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = wad::State;
  using Public = IndicatorState;
  // 4 lanes per kernel call: three input streams and one output per lane.
  static constexpr std::size_t kMaxLanes = 4;
  static constexpr std::size_t kInputs = wad::kInputs, kOutputs = wad::kOutputs,
                               kOptionalOutputs = wad::kOptionalOutputs;

  static std::uint64_t need(const Params&) { return 2; }
  static std::uint64_t cursor(const Params&) { return 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Bar 0 is the first previous close; the sum starts at +0.
  static State warm_up(Inputs in, const Params&) { return {in[2][0], 0.0}; }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    if constexpr (Io::kLanes == 1)
      one_lane(io);
    else
      accumulation::kernel<Desc>(io);
  }

 private:
  // One series: a bar's increment depends on its own inputs and the close
  // before it only, so two bars form theirs as the two lanes of one vector
  // (the scalar code would branch on every comparison); the sum goes bar by
  // bar. The same operations per bar as `step`, which a last odd bar runs.
  template <class Io>
  static void one_lane(const Io& io) {
    State& s = *io.states[0];
    const double *h = io.fresh(0).at[0], *lo = io.fresh(1).at[0], *c = io.fresh(2).at[0];
    double* out = io.out[0][0];
    double w = s.wad, pc = s.prev_close;
    std::size_t i = 0;
    alignas(16) double t[2];
    for (; i + 2 <= io.steps; i += 2) {
      increment(Lanes<2>::load(h + i), Lanes<2>::load(lo + i), Lanes<2>::load(c + i), Lanes<2>::of(pc, c[i]))
          .store(t);
      const double w0 = w + t[0];
      w = w0 + t[1];
      Lanes<2>::of(w0, w).store(out + i);
      pc = c[i + 1];
    }
    for (; i < io.steps; ++i) out[i] = step(w, pc, h[i], lo[i], c[i]);
    s.wad = w;
    s.prev_close = pc;
  }
};

// Whole input: [wad] (n - 1 values, from bar 1) and the state. High of fewer
// than 2 values: NotEnoughData (whatever the other lengths); low or close of
// another length: InvalidInputs. Options and flags are not read.
// Continuation: one value per new bar. min_data: 2.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::wad
