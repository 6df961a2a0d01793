#pragma once
// STOCHRSI, the stochastic RSI: each bar's RSI placed in the range of the
// lowest and the highest RSI of the last p bars, on a 0 .. 100 scale:
//   stochrsi = 0                              where max - min < 2^-52
//            = ((rsi - min) * 100) / (max - min)   otherwise (NaN stays NaN)
// Input real; option period; output `stochrsi`, optional output `rsi`.
//
// The RSI is the RSI building block (rsi::State, stepped by its lane form
// rsi::SimdState, one fused multiply-add per average); the window of the last
// p RSI values is a MirrorBuffer, so a re-scan reads one contiguous run; the
// window minimum and maximum are the MIN and MAX building blocks
// (extremes::WindowExtreme / LaneExtreme) under ordered comparisons: the newest
// of equal extremes holds it, a NaN RSI (a flat stretch: both averages 0)
// never takes it over and holds it only as the oldest value of a re-scanned
// window (a window that starts flat gives NaN until its NaN values have left,
// in every form alike). The place in the range is STOCH's percent_k where the
// range is at least 2^-52.
//
// Alignment: the warm-up consumes bars 0 .. 2p - 1; the seed RSI (bar p)
// enters the window but is never output; rsi[j] belongs to bar p + 1 + j and
// stochrsi[j] to bar 2p + j (rsi has p - 1 values more, written by the
// warm-up). 2p + 1 bars give the first value.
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
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/extremes/window_extreme.hpp"
#include "indicators/rsi_cci/rsi.hpp"
#include "indicators/stochastic/stoch.hpp"
#include "json/record.hpp"
#include "ring_buffer/mirror_buffer.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::stochrsi {

// Ordered comparisons: a NaN RSI never takes an extreme over; it holds one
// only as the oldest value of a re-scanned window.
using MinCmp = extremes::OrderedMinCmp;
using MaxCmp = extremes::OrderedMaxCmp;
using MinState = extremes::WindowExtreme<MinCmp>;
using MaxState = extremes::WindowExtreme<MaxCmp>;

// The place of `rsi` in [lo, hi]: exactly 0 for a range below 2^-52 (a flat
// window), else STOCH's raw %K; a NaN range gives NaN.
template <class V>
OVIRA_INLINE V place(const V& lo, const V& hi, const V& x) {
  return select(hi - lo < splat<V>(stoch::kTinyRange), splat<V>(0.0), stoch::percent_k(lo, hi, x));
}

// {"buffer", "rsi_state", "min_state", "max_state"}.
struct State {
  MirrorBuffer buffer;  // the last p RSI values, twice
  rsi::State rsi_state;
  MinState min_state;
  MaxState max_state;

  // The state after bars 0 .. 2p - 1 (values holds at least 2p, p >= 1).
  // rsi_out stands for the last r values of an rsi output ending with the
  // last bar of `values`: the RSI of bar v (p + 1 <= v <= 2p - 1) goes to
  // rsi_out[v - (n - r)] where that is >= 0 (r = 0: nothing is written).
  static State warm_up(Series values, std::uint64_t p, SeriesMut rsi_out);

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("rsi_state", &State::rsi_state),
                           json::field("min_state", &State::min_state), json::field("max_state", &State::max_state));
  }
  // The window is full and both extremes are the window's (value and age).
  std::string json_check() const;
  // The shape the continuation needs (capacity, storage, position).
  bool usable() const noexcept;
};

// {"period", "state"}: the public state held by StochrsiState.
struct IndicatorState {
  std::uint64_t period = 0;
  State state;

  static constexpr json::Rules json_rules{"struct IndicatorState", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("period", &IndicatorState::period), json::field("state", &IndicatorState::state));
  }
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = stochrsi::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = stochrsi::kInputs, kOutputs = stochrsi::kOutputs,
                               kOptionalOutputs = stochrsi::kOptionalOutputs;
  static constexpr bool kFma = true;  // the RSI averages
  // Four lanes: the RSI's seven lane values and the two extremes with their
  // ages already fill the vector registers.
  static constexpr std::size_t kMaxLanes = 4;

  static std::uint64_t need(const Params& q) { return sat_add(sat_mul(q.period, 2), 1); }
  static std::uint64_t cursor(const Params& q) { return sat_mul(q.period, 2); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // rsi begins p - 1 bars before stochrsi, with the warm-up's values.
  static std::uint64_t lead(const Params& q, std::size_t m) { return m == 1 ? q.period - 1 : 0; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    // The lead ends at bar 2p - 1, the warm-up's last bar.
    return State::warm_up(in[0].first(static_cast<std::size_t>(2 * q.period)), q.period, lead[1]);
  }
  static Public finish(Inputs, State&& s, const Params& q) { return Public{q.period, std::move(s)}; }

  // Every lane pushes into its own state's mirror buffer in place (its own
  // position and period), so only the RSI and the extremes are gathered.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    const auto bufs = project_states(io.states, &State::buffer);
    MirrorLanes<L> ring(bufs);
    std::array<std::uint64_t, L> n_int{};
    alignas(16) double nd[L];
    for (std::size_t l = 0; l < L; ++l) {
      n_int[l] = ring.cap[l] - 1;
      nd[l] = static_cast<double>(n_int[l]);
    }
    const V n = load_lanes<V>(nd);
    const auto rsi_refs = project_states(io.states, &State::rsi_state);
    rsi::SimdState<L> r = rsi::load_states<L>(rsi_refs);
    extremes::LaneExtreme<MinCmp, L> lo =
        extremes::LaneExtreme<MinCmp, L>::load(project_states(io.states, &State::min_state));
    extremes::LaneExtreme<MaxCmp, L> hi =
        extremes::LaneExtreme<MaxCmp, L>::load(project_states(io.states, &State::max_state));
    const auto window_lo = [&](std::size_t l) {
      return extremes::rescan<MinCmp>(ring.window(l), ring.cap[l]);
    };
    const auto window_hi = [&](std::size_t l) {
      return extremes::rescan<MaxCmp>(ring.window(l), ring.cap[l]);
    };
    const auto real = io.fresh(0);
    const auto out = io.output(0), rsi_out = io.output(1);
    const bool want_rsi = rsi_out.enabled();
    for (std::size_t i = 0; i < io.steps; ++i) {
      const V v = r.update(real[i]);
      alignas(16) double vl[L];
      store_lanes(vl, v);
      ring.push(vl);
      lo.step(v, n, n_int, window_lo);
      hi.step(v, n, n_int, window_hi);
      out.put(i, place(lo.extreme, hi.extreme, v));
      if (want_rsi) rsi_out.put(i, v);
    }
    ring.keep(bufs, io.steps);
    rsi::store_states<L>(r, rsi_refs);
    lo.store(project_states(io.states, &State::min_state));
    hi.store(project_states(io.states, &State::max_state));
  }
};

// inputs [real], options [period]; outputs [stochrsi], optional [rsi].
// Whole input: a period below 1 (NaN included) is InvalidOptions, 2p bars or
// fewer NotEnoughData. Continuation: one value per new bar; an empty chunk is
// NotEnoughData, a state assembled by hand that does not fit its period
// InvalidIndicatorState; both leave the state as it was.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::stochrsi
