#pragma once
// The Chandelier exit: two trailing stops `step` average true ranges from the
// extremes of the last p bars. `long` hangs below the highest high,
// `short` stands above the lowest low:
//   long  = fma(atr, -step, highest high)
//   short = fma(atr,  step, lowest low)
//
// Inputs high, low, close; options [period, step]; outputs `long`, `short`
// (the first value for bar p) and the optional outputs `atr` (same bars), `tr`
// (the first value for bar 1), `min` and `max` (the first value for bar p - 1,
// the extremes of bars 0 .. p - 1). The core state embeds an ATR state
// (atr::State) and the window extremes of MIN and MAX (extremes::WindowExtreme
// over the lows and the highs) and advances each with its own step; the public
// state keeps the last p highs and lows for the windows that continue into
// the next chunk.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/extremes/window_extreme.hpp"
#include "indicators/true_range/atr.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::chandelierexit {

using MinState = extremes::WindowExtreme<extremes::MinCmp>;
using MaxState = extremes::WindowExtreme<extremes::MaxCmp>;

struct State {
  atr::State atr_state;  // the ATR and the last close
  MinState min_state;    // lowest low of the window and its age
  MaxState max_state;    // highest high of the window and its age
  double step = 0.0;     // distance from the extremes in ATRs

  // The state after bars 0 .. p-1 of series of at least p bars: the ATR
  // warm-up (true ranges of bars 1 .. p-1 to tr_out[0 .. p-2] when tr_out is
  // not empty) and the extremes of bars 0 .. p-1 (to min_out[0] / max_out[0]
  // when not empty). n = p - 1.
  static State warm_up(Series high, Series low, Series close, std::uint64_t p, std::uint64_t n, double step,
                       SeriesMut tr_out, SeriesMut min_out, SeriesMut max_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("atr_state", &State::atr_state), json::field("min_state", &State::min_state),
                           json::field("max_state", &State::max_state), json::field("step", &State::step));
  }
};

// The public streaming state: the highs and lows of the last p bars (oldest
// first), the core state after the newest of them, and [p, p - 1].
struct IndicatorState {
  std::vector<double> high;
  std::vector<double> low;
  State state;
  std::tuple<std::uint64_t, std::uint64_t> periods{1, 0};

  std::uint64_t period() const noexcept { return std::get<0>(periods); }

  // The state after a run over (high, low), both at least p bars, that ended
  // with `core` ("new").
  static IndicatorState make(Series high, Series low, const State& core, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("high", &IndicatorState::high), json::field("low", &IndicatorState::low),
                           json::field("state", &IndicatorState::state),
                           json::field("periods", &IndicatorState::periods));
  }
  // periods = [p, p - 1] with p >= 1, both windows of p values, and the
  // extremes agreeing with the kept windows.
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 3, kOptions = 2, kOutputs = 2, kOptionalOutputs = 4;

struct Desc : drivers::OptionsOf<drivers::PeriodPositiveParams> {
  using State = chandelierexit::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: each bar gathers three inputs and scatters up
  // to six outputs lane by lane, which wider groups do not repay.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // the ATR and both stops fuse products with sums
  static constexpr std::size_t kInputs = chandelierexit::kInputs, kOutputs = chandelierexit::kOutputs,
                               kOptionalOutputs = chandelierexit::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  // Each lane view starts p bars before its new bar: the window of new bar i
  // is view[i + 1 .. i + p].
  static std::uint64_t lookback(const Params& q) { return q.period; }
  // Outputs long, short, atr, tr, min, max: `tr` starts at bar 1 and `min`,
  // `max` at bar p - 1; the warm-up writes those first values.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 3 ? q.period - 1 : (m == 4 || m == 5) ? 1 : 0;
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, q.period - 1, q.value, lead[3], lead[4], lead[5]);
  }
  static Public finish(Inputs in, State&& s, const Params& q) { return Public::make(in[0], in[1], s, q.period); }
  // The kept highs and lows; the closes are read only at the new bars.
  static drivers::Kept<Desc> kept(Public& st) { return {&st.state, {&st.high, &st.low, nullptr}, st.period()}; }

  // A long segment takes the extremes from the block method of the window
  // extremes (`extremes::slide` lane by lane, or `slide_lanes` for lanes of
  // one window length, in chunks: into the `min` and `max` outputs where
  // asked for, else into scratch) and then runs the ATR
  // and the stops over the chunk; a short one steps the lane form of the
  // extremes, re-scanning only the lanes whose extreme leaves. The extremes
  // and their states are the same bits either way.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    atr::SimdState<L> atr = atr::load_states<L>(project_states(io.states, &State::atr_state));
    const V step = gather_field<L>(io.states, &State::step);
    const V neg_step = -step;
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto long_out = io.output(0), short_out = io.output(1);
    const auto atr_out = io.output(2), tr_out = io.output(3), min_out = io.output(4), max_out = io.output(5);
    const bool extra = atr_out.enabled() || tr_out.enabled();
    // New bar i with the extremes of its window.
    const auto bar = [&](std::size_t i, const V& lowest, const V& highest) {
      V tr;
      const V a = atr.step(high[i], low[i], close[i], tr);
      long_out.put(i, fmadd(a, neg_step, highest));
      short_out.put(i, fmadd(a, step, lowest));
      if (extra) {
        if (atr_out.enabled()) atr_out.put(i, a);
        if (tr_out.enabled()) tr_out.put(i, tr);
      }
    };
    std::size_t longest = 0;
    for (std::size_t l = 0; l < L; ++l) longest = std::max(longest, io.lookback[l]);
    if (io.steps / 4 > longest) {
      // Scratch only for the extremes not asked for, and no larger than the
      // segment: a fresh block of 2 L chunks on every call took the heap up
      // and back (brk, page faults) and cost short series more than the
      // kernel itself.
      const std::size_t chunk = std::min<std::size_t>(8192, io.steps);
      const std::size_t lo_scratch = min_out.enabled() ? 0 : L * chunk;
      const std::size_t hi_scratch = max_out.enabled() ? 0 : L * chunk;
      std::unique_ptr<double[]> scratch(lo_scratch + hi_scratch ? new double[lo_scratch + hi_scratch] : nullptr);
      for (std::size_t j0 = 0; j0 < io.steps; j0 += chunk) {
        const std::size_t m = std::min(chunk, io.steps - j0);
        std::array<const double*, L> lo_at{}, hi_at{}, lows{}, highs{};
        std::array<double*, L> lo_to{}, hi_to{};
        std::array<extremes::WindowExtreme<extremes::MinCmp>*, L> mins{};
        std::array<extremes::WindowExtreme<extremes::MaxCmp>*, L> maxs{};
        bool same = true;
        for (std::size_t l = 0; l < L; ++l) {
          lo_to[l] = min_out.enabled() ? io.out[4][l] + j0 : scratch.get() + l * chunk;
          hi_to[l] = max_out.enabled() ? io.out[5][l] + j0 : scratch.get() + lo_scratch + l * chunk;
          // The window of new bar j is view[j + 1 .. j + p].
          lows[l] = io.in[1][l] + 1 + j0;
          highs[l] = io.in[0][l] + 1 + j0;
          mins[l] = &io.states[l]->min_state;
          maxs[l] = &io.states[l]->max_state;
          lo_at[l] = lo_to[l];
          hi_at[l] = hi_to[l];
          same = same && io.lookback[l] == io.lookback[0];
        }
        bool by_lanes = false;
        if constexpr (L > 1) {
          const std::size_t n0 = io.lookback[0] - 1;
          if (same && extremes::lanes_slide(n0, m)) {  // one window length (by asset): the lanes' block method
            extremes::slide_lanes<extremes::MinCmp, L>(lows, n0, m, lo_to, mins);
            extremes::slide_lanes<extremes::MaxCmp, L>(highs, n0, m, hi_to, maxs);
            by_lanes = true;
          }
        }
        if (!by_lanes) {
          for (std::size_t l = 0; l < L; ++l) {
            const std::size_t n = io.lookback[l] - 1;
            extremes::slide<extremes::MinCmp>(std::span<const double>(lows[l], n + m), n, lo_to[l], *mins[l]);
            extremes::slide<extremes::MaxCmp>(std::span<const double>(highs[l], n + m), n, hi_to[l], *maxs[l]);
          }
        }
        for (std::size_t i = 0; i < m; ++i) bar(j0 + i, load_column<L>(lo_at, i), load_column<L>(hi_at, i));
      }
    } else {
      auto lowest = extremes::LaneExtreme<extremes::MinCmp, L>::load(project_states(io.states, &State::min_state));
      auto highest = extremes::LaneExtreme<extremes::MaxCmp, L>::load(project_states(io.states, &State::max_state));
      // Each lane's window length less one (its own period in a by-option run).
      std::array<std::uint64_t, L> n_int{};
      alignas(16) double nd[L];
      for (std::size_t l = 0; l < L; ++l) {
        n_int[l] = io.lookback[l] - 1;
        nd[l] = static_cast<double>(n_int[l]);
      }
      const V n = load_lanes<V>(nd);
      for (std::size_t i = 0; i < io.steps; ++i) {
        lowest.step(low[i], n, n_int, [&](std::size_t l) {
          return extremes::rescan<extremes::MinCmp>(io.in[1][l] + i + 1, static_cast<std::size_t>(n_int[l]) + 1);
        });
        highest.step(high[i], n, n_int, [&](std::size_t l) {
          return extremes::rescan<extremes::MaxCmp>(io.in[0][l] + i + 1, static_cast<std::size_t>(n_int[l]) + 1);
        });
        bar(i, lowest.extreme, highest.extreme);
        if (min_out.enabled()) min_out.put(i, lowest.extreme);
        if (max_out.enabled()) max_out.put(i, highest.extreme);
      }
      lowest.store(project_states(io.states, &State::min_state));
      highest.store(project_states(io.states, &State::max_state));
    }
    atr::store_states<L>(atr, project_states(io.states, &State::atr_state));
  }
};

// Whole input: [long, short (len - p each), atr (len - p, flag 0), tr
// (len - 1, flag 1), min, max (len - p + 1, flags 2 and 3)] and the public
// state. A period below 1 or a step not above 0 (NaN included):
// InvalidOptions, tested first; high of p bars or fewer: NotEnoughData; low or
// close of another length: InvalidInputs. Continuation: one value of each per
// new bar; an empty chunk is NotEnoughData. min_data: p + 1, saturating (the
// step is not tested). Both batch forms run in lanes, lengths tested before
// the options.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::chandelierexit
