#pragma once
// TR, the true range: how far price travelled in one bar, counting a gap from
// the previous close. Also the true-range step that ATR, NATR, TRVI and the
// indicators embedding an ATR share.
//
// Inputs high, low, close; no options; one output `tr`, the first value for
// bar 1 (bar 0 has no previous close). The state is the last close.
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "common/error.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "common/vec.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::tr {

// The true range of one bar: the largest of |high - pc|, high - low and
// |low - pc|, pc being the previous close, formed as
//   t = a > b ? a : b  (a = |high - pc|, b = high - low),
//   tr = c > t ? c : t (c = |low - pc|).
// A comparison with NaN is false and takes the second operand, so a NaN
// previous close gives high - low and a NaN high or low gives NaN.
//
// One definition for every form: V is double in the scalar code and Lanes<L>
// in the lane kernels, so a bar gets the same bits whichever form computes it
// (also for a bar whose high is below its low, or with a NaN high or low).
template <class V>
inline V true_range(const V& high, const V& low, const V& prev_close) {
  const V a = vabs(high - prev_close);
  const V b = high - low;
  const V c = vabs(low - prev_close);
  // vmax(x, y) is x > y ? x : y in every form (one instruction).
  const V t = vmax(a, b);
  return vmax(c, t);
}

// The true high and true low of a bar: the high raised to the previous close
// pc, the low lowered to it (a gap counts as part of the bar). A NaN pc leaves
// the bar's own high and low; a NaN high or low with a finite pc gives pc.
// Their difference is the true range of the indicators that split it into a
// top and a bottom (ULTOSC's buying pressure is close - true_low); it equals
// `true_range` for finite bars whose low is at most their high.
template <class V>
inline V true_high(const V& high, const V& prev_close) {
  return select(unordered(prev_close, prev_close), high, vmax(high, prev_close));
}
template <class V>
inline V true_low(const V& low, const V& prev_close) {
  return select(unordered(prev_close, prev_close), low, vmin(low, prev_close));
}

// The true-range state: the close of the last bar consumed.
struct State {
  double prev_close = 0.0;

  // One bar: its true range, after which prev_close is the bar's close.
  double update(double high, double low, double close) {
    const double t = true_range(high, low, prev_close);
    prev_close = close;
    return t;
  }

  bool operator==(const State&) const = default;

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() { return std::make_tuple(json::field("prev_close", &State::prev_close)); }
};
using IndicatorState = State;

// Lane form of L true-range states (the kernels of ATR, NATR, TRVI and of the
// indicators that embed them keep it for one segment).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  V prev_close;

  V update(const V& high, const V& low, const V& close) {
    const V t = true_range(high, low, prev_close);
    prev_close = close;
    return t;
  }
};

// Gathers up to L states (lanes beyond refs.size() hold 0.0).
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return SimdState<L>{gather_field<L>(refs, &State::prev_close)};
}
// Writes each given state's prev_close back.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.prev_close, refs, &State::prev_close);
}

inline constexpr std::size_t kInputs = 3, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = tr::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = tr::kInputs, kOutputs = tr::kOutputs,
                               kOptionalOutputs = tr::kOptionalOutputs;

  static std::uint64_t need(const Params&) { return 2; }
  static std::uint64_t cursor(const Params&) { return 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Bar 0 has no previous close: it only hands its close to bar 1.
  static State warm_up(Inputs in, const Params&) { return State{in[2][0]}; }
  static Public finish(Inputs, State&& s, const Params&) { return s; }
  static Result<Run<Public>> whole(Inputs in, Options o, Flags f) { return drivers::whole_input<Desc>(in, o, f); }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    SimdState<L> s = load_states<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto out = io.output(0);
    std::size_t i = 0;
    if constexpr (L == 1) {
      // A bar's previous close is an input, not a result: nothing carries
      // from bar to bar but the close, so two bars run as the two lanes of
      // one vector (the same operations on the same operands per bar).
      // After the first pair the previous closes are the two closes before,
      // read as one vector.
      const double *h = high.at[0], *lo = low.at[0], *c = close.at[0];
      if (io.steps >= 2) {
        true_range(Lanes<2>::load(h), Lanes<2>::load(lo), Lanes<2>::of(s.prev_close, c[0])).store(out.at[0]);
        for (i = 2; i + 2 <= io.steps; i += 2)
          true_range(Lanes<2>::load(h + i), Lanes<2>::load(lo + i), Lanes<2>::load(c + i - 1)).store(out.at[0] + i);
        s.prev_close = c[i - 1];
      }
    }
    for (; i < io.steps; ++i) out.put(i, s.update(high[i], low[i], close[i]));
    store_states<L>(s, io.states);
  }
};

// Whole input: `tr` (len - 1 values) and the state after the last bar.
// High shorter than 2 bars: NotEnoughData; low or close of another length:
// InvalidInputs. Options and flags are not read.
Result<Run<State>> indicator(Inputs inputs, Options options, Flags optional_outputs);
// Continuation over new bars: one `tr` per bar, the first against the held
// close. An empty chunk is NotEnoughData; the state is unchanged on error.
Result<std::vector<OutVec>> batch(State& state, Inputs inputs, Flags optional_outputs);
// Always 2.
std::uint64_t min_data(Options options);

// N assets, each computed by `indicator` on its own (TR has no period to
// share, so lanes would buy nothing); the first failing asset decides the
// error. No by-option form.
template <std::size_t N>
Result<BatchRun<State>> by_asset(std::span<const Inputs> assets, Options options, Flags optional_outputs);

extern template Result<BatchRun<State>> by_asset<2>(std::span<const Inputs>, Options, Flags);
extern template Result<BatchRun<State>> by_asset<4>(std::span<const Inputs>, Options, Flags);
extern template Result<BatchRun<State>> by_asset<8>(std::span<const Inputs>, Options, Flags);
extern template Result<BatchRun<State>> by_asset<16>(std::span<const Inputs>, Options, Flags);

}  // namespace ovira::tr
