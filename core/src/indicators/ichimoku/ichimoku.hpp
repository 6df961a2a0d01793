#pragma once
// The Ichimoku cloud over high, low and close, options [short_period,
// long_period] (1 <= short_period < long_period, compared as given; s and l
// their counts). Three windows each keep the lowest low and the highest high
// (extremes::WindowExtreme pairs): short (s bars), medium (l bars) and long
// (2l bars). Per bar:
//   conversion     = (short lowest + short highest) * 0.5
//   base           = (medium lowest + medium highest) * 0.5
//   leading_span_a = (conversion + base) * 0.5
//   leading_span_b = (long lowest + long highest) * 0.5
//   lagging_span   = close (optional, flag 0)
// Every value stands at the bar it is computed from and every output ends
// with the input: conversion from bar s - 1, base from bar l - 1, both
// leading spans from bar 2l - 1, the lagging span from bar 0. The forward and
// backward display of the spans is only the display groups' offsets.
//
// The midpoints are the Donchian channel's (donchianchannel::midpoint: the
// sum times 0.5, formed from halves where the sum of two finite values would
// overflow). The windows follow the MIN / MAX building blocks' rules,
// NaN included, so every form gives the same bits.
//
// The data requirement is 2 * long_period (doubled as a float, then counted)
// plus l, saturating: 3l bars for a whole long_period.
#include <algorithm>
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
#include "indicators/extremes/min_max.hpp"
#include "indicators/window_range/donchianchannel.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::ichimoku {

using MinState = extremes::WindowExtreme<extremes::MinCmp>;
using MaxState = extremes::WindowExtreme<extremes::MaxCmp>;

// The six window extremes, all positioned at the last bar: the lows' minimum
// and the highs' maximum of the short, medium and long windows.
struct State {
  MinState short_min_state;
  MaxState short_max_state;
  MinState medium_min_state;
  MaxState medium_max_state;
  MinState long_min_state;
  MaxState long_max_state;

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("short_min_state", &State::short_min_state),
                           json::field("short_max_state", &State::short_max_state),
                           json::field("medium_min_state", &State::medium_min_state),
                           json::field("medium_max_state", &State::medium_max_state),
                           json::field("long_min_state", &State::long_min_state),
                           json::field("long_max_state", &State::long_max_state));
  }
};

// [[s, s - 1], [l, l - 1], [2l, 2l - 1]]: each window's length and its older
// bars.
using Periods = std::array<std::array<std::uint64_t, 2>, 3>;

// {"periods", "high", "low", "state"}: the last 2l - 1 highs and lows (every
// re-scan's older bars) and the windows after the last bar; held by
// IchimokuState.
struct IndicatorState {
  Periods periods{};
  std::vector<double> high;
  std::vector<double> low;
  State state;

  static constexpr json::Rules json_rules{"struct IndicatorState", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("periods", &IndicatorState::periods),
                           json::field("high", &IndicatorState::high), json::field("low", &IndicatorState::low),
                           json::field("state", &IndicatorState::state));
  }

  std::uint64_t kept() const noexcept { return periods[2][1]; }

  static IndicatorState make(const State& s, Series high, Series low, std::uint64_t short_p, std::uint64_t long_p);

  // The periods agree with each other (1 <= s <= l), both kept series hold
  // 2l - 1 values, and each window's extreme and age agree with them.
  std::string json_check() const;
  // The shape the continuation needs.
  bool usable() const noexcept;
};

inline constexpr std::size_t kInputs = 3, kOptions = 2, kOutputs = 4, kOptionalOutputs = 1;

struct Params {
  std::uint64_t s = 0, l = 0, two_l = 0, need = 0;

  static Params from(Options o) {
    const double lp = drivers::option(o, 1);
    const std::uint64_t l = to_count(lp);
    return Params{to_count(drivers::option(o, 0)), l, sat_add(l, l), sat_add(to_count(2.0 * lp), l)};
  }
  // 1 <= short_period < long_period, as floats (NaN fails).
  static bool ok(Options o) {
    const double sp = drivers::option(o, 0), lp = drivers::option(o, 1);
    return sp >= 1.0 && sp < lp;
  }
};

// inputs [high, low, close]; outputs [conversion, base, leading_span_a,
// leading_span_b], optional [lagging_span]. The lane views carry the 2l - 1
// bars before each new bar (the long window's older part); the short and
// medium windows start further in. Conversion, base and the lagging span
// begin before the long window is full: their first values come from the
// warm-up (lead).
struct Desc : drivers::OptionsOf<Params> {
  using State = ichimoku::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = ichimoku::kInputs, kOutputs = ichimoku::kOutputs,
                               kOptionalOutputs = ichimoku::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return q.need; }
  static std::uint64_t cursor(const Params& q) { return q.two_l - 1; }
  static std::uint64_t lookback(const Params& q) { return q.two_l - 1; }
  static std::uint64_t lead(const Params& q, std::size_t m) {
    switch (m) {
      case 0: return q.two_l - q.s;
      case 1: return q.l;
      case 4: return q.two_l - 1;
      default: return 0;
    }
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead);
  static Public finish(Inputs in, State&& s, const Params& q) { return Public::make(s, in[0], in[1], q.s, q.l); }

  // A long run goes in parts of kChunk bars (more for long windows; the last
  // part takes the rest, below two parts): each part's three window pairs
  // and midpoints one after another while its inputs and outputs are still in
  // the core's cache (whole input 1,000,000 bars: 1.17x). The windows' states
  // carry over from part to part as through a continuation, which gives the
  // bits of one run (a window's extreme is a function of the window alone).
  //
  // A lane group whose segment is long (every window pair would run the
  // block method lane by lane, see advance_pair_blocks_at) runs each lane as
  // the one-lane kernel. Lane by lane within each pair, the midpoints read
  // outputs that the other lanes' passes had pushed out of the caches (16
  // series of 200,000 bars: 0.96x the loop of whole-input runs).
  template <class Io>
  static void kernel(const Io& io) {
    if constexpr (Io::kLanes > 1) {
      if (lane_by_lane(io)) {
        by_lane(io);
        return;
      }
    } else {
      const std::size_t chunk = std::max<std::size_t>(kChunk, 64 * (io.lookback[0] + 1));
      if (io.steps >= 2 * chunk) {
        for (std::size_t at = 0; at < io.steps;) {
          Io part = io;
          part.steps = io.steps - at >= 2 * chunk ? chunk : io.steps - at;
          for (std::size_t k = 0; k < kInputs; ++k) part.in[k][0] = io.in[k][0] + at;
          for (std::size_t m = 0; m < drivers::output_count<Desc>; ++m)
            if (io.out[m][0]) part.out[m][0] = io.out[m][0] + at;
          run(part);
          at += part.steps;
        }
        return;
      }
    }
    run(io);
  }

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};
  // Bars per part of a long one-lane run: with the views and outputs of
  // 9 values per bar, about 1.2 MB (8,192 and 32,768 ran 1.00x and 0.95x).
  static constexpr std::size_t kChunk = 16384;

  // Whether the segment is long: the long pair (the widest window) takes the
  // block method and no window length takes its lanes' form at this many
  // steps (extremes::lanes_slide), so every pair runs lane by lane.
  template <class Io>
  static bool lane_by_lane(const Io& io) {
    const extremes::LaneSkips<Io> skip_long{};
    return extremes::pair_uses_blocks(io, skip_long) && !extremes::lanes_slide(1, io.steps);
  }

  // Each lane through the kernel dispatch as the one-lane kernel; out of
  // line, so the lane kernels do not each inline a copy of it.
  template <class Io>
  static OVIRA_NOINLINE void by_lane(const Io& io) {
    for (std::size_t l = 0; l < Io::kLanes; ++l) {
      drivers::LaneIo<Desc, 1, false> one;
      one.steps = io.steps;
      one.lookback[0] = io.lookback[l];
      for (std::size_t k = 0; k < kInputs; ++k) one.in[k][0] = io.in[k][l];
      for (std::size_t m = 0; m < drivers::output_count<Desc>; ++m) one.out[m][0] = io.out[m][l];
      one.states[0] = io.states[l];
      one.params[0] = io.params[l];
      drivers::invoke_kernel<Desc>(one);
    }
  }

  template <class Io>
  static void run(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    std::array<std::size_t, L> skip_short{}, skip_medium{}, skip_long{};
    for (std::size_t l = 0; l < L; ++l) {
      const Params& q = *io.params[l];
      skip_short[l] = io.lookback[l] - static_cast<std::size_t>(q.s - 1);
      skip_medium[l] = io.lookback[l] - static_cast<std::size_t>(q.l - 1);
    }
    // Each pair's lows go to its midpoint's output and are halved with the
    // highs there; leading_span_a holds the short and medium highs meanwhile,
    // and the long ones go to the pair's own scratch.
    extremes::advance_pair_at<&State::short_min_state, &State::short_max_state>(io, Mid<Io>{io, 0, 2}, skip_short);
    extremes::advance_pair_at<&State::medium_min_state, &State::medium_max_state>(io, Mid<Io>{io, 1, 2},
                                                                                 skip_medium);
    extremes::advance_pair_at<&State::long_min_state, &State::long_max_state>(io, Mid<Io>{io, 3, kNone}, skip_long);
    for (std::size_t l = 0; l < L; ++l) {
      donchianchannel::midpoints(io.out[0][l], io.out[1][l], io.out[2][l], io.steps);
      if (double* lag = io.out[4][l]) {
        const double* close = io.in[2][l] + io.lookback[l];
        for (std::size_t i = 0; i < io.steps; ++i) lag[i] = close[i];
      }
    }
  }

  // One window pair's midpoint into output `m`; `hi_out` is an output the
  // long-segment extremes of the highs may pass through (kNone: scratch).
  template <class Io>
  struct Mid {
    const Io& io;
    std::size_t m, hi_out;
    void bar(std::size_t j, const lanes_t<Io::kLanes>& lo, const lanes_t<Io::kLanes>& hi) const {
      io.output(m).put(j, donchianchannel::midpoint(lo, hi));
    }
    double* lo_dest(std::size_t l) const { return io.out[m][l]; }
    double* hi_dest(std::size_t l) const { return hi_out == kNone ? nullptr : io.out[hi_out][l]; }
    void run(std::size_t l, std::size_t at, std::size_t c, const double* lo, const double* hi) const {
      donchianchannel::midpoints(lo, hi, io.out[m][l] + at, c);
    }
  };
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::ichimoku
