#pragma once
// A window minimum and a window maximum side by side, over two inputs of one
// series: the lowest low and the highest high of the last p bars. WILLR and
// the Donchian channel keep this pair as their whole core state; the MIN and
// MAX building blocks (window_extreme.hpp) do the work, so the pair has their
// NaN rule and their bit-for-bit agreement of every form.
//
// `advance_pair` is the lane kernel's part that the two indicators share: it
// advances every lane's pair over a segment and hands the extremes of each
// bar to the indicator, which maps them (and its own inputs) to its outputs.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "common/error.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/extremes/window_extreme.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::extremes {

// {"min_state", "max_state"}: the minimum of the lows and the maximum of the
// highs of the current window, each with its age.
struct MinMax {
  WindowExtreme<MinCmp> min_state;
  WindowExtreme<MaxCmp> max_state;

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("min_state", &MinMax::min_state), json::field("max_state", &MinMax::max_state));
  }

  // The pair over the first `count` bars (clamped to [1, length]: a count of
  // 0 still takes bar 0). Both series hold at least one value.
  static MinMax warm_up(std::span<const double> high, std::span<const double> low, std::uint64_t count) {
    return MinMax{WindowExtreme<MinCmp>::warm_up(low, count), WindowExtreme<MaxCmp>::warm_up(high, count)};
  }

  // Whether the pair is the state of a window of n + 1 bars whose newest n
  // highs and lows are kept (check_window of each extreme); "" when it is.
  std::string check_kept(std::span<const double> high, std::span<const double> low, std::uint64_t n) const {
    if (std::string p = check_window(min_state, low, n); !p.empty()) return "`min_state`: " + p;
    if (std::string p = check_window(max_state, high, n); !p.empty()) return "`max_state`: " + p;
    return {};
  }

  // Whether the pair is the state of exactly these windows (all their values
  // kept; check_full_window of each extreme); "" when it is.
  std::string check_full(std::span<const double> high, std::span<const double> low) const {
    if (std::string p = check_full_window(min_state, low, "min_state"); !p.empty()) return p;
    return check_full_window(max_state, high, "max_state");
  }
};

// The inputs of the pair: high, then low.
inline constexpr std::size_t kHighInput = 0, kLowInput = 1;

// The lane step of a minimum and a maximum side by side over a segment: lane
// l's window of step j is the n[l] + 1 values that end with the new bar,
// starting `skip` values into the lane's views; the lane states are the
// minimum parts `mins` and the maximum parts `maxs` (references into the
// lanes' states, project_states). `bar(j, lo, hi)` receives the two
// LaneExtreme after step j (extremes and ages). The comparison policies are
// the caller's (AROON: ordered ones).
template <class MinC, class MaxC, class Io, class MinRefs, class MaxRefs, class Bar>
void step_pair(const Io& io, const std::array<std::size_t, Io::kLanes>& n,
               const std::array<std::size_t, Io::kLanes>& skip, const MinRefs& mins, const MaxRefs& maxs, Bar&& bar) {
  constexpr std::size_t L = Io::kLanes;
  using V = lanes_t<L>;
  std::array<std::uint64_t, L> n_int{};
  alignas(16) double nd[L];
  for (std::size_t l = 0; l < L; ++l) {
    n_int[l] = n[l];
    nd[l] = static_cast<double>(n[l]);
  }
  const V nv = load_lanes<V>(nd);
  LaneExtreme<MinC, L> lo = LaneExtreme<MinC, L>::load(mins);
  LaneExtreme<MaxC, L> hi = LaneExtreme<MaxC, L>::load(maxs);
  const auto high = io.fresh(kHighInput), low = io.fresh(kLowInput);
  for (std::size_t j = 0; j < io.steps; ++j) {
    lo.step(low[j], nv, n_int, [&](std::size_t l) {
      return rescan<MinC>(io.in[kLowInput][l] + skip[l] + j, n[l] + 1);
    });
    hi.step(high[j], nv, n_int, [&](std::size_t l) {
      return rescan<MaxC>(io.in[kHighInput][l] + skip[l] + j, n[l] + 1);
    });
    bar(j, lo, hi);
  }
  lo.store(mins);
  hi.store(maxs);
}

// The same with one skip for every lane.
template <class MinC, class MaxC, class Io, class MinRefs, class MaxRefs, class Bar>
void step_pair(const Io& io, const std::array<std::size_t, Io::kLanes>& n, std::size_t skip, const MinRefs& mins,
               const MaxRefs& maxs, Bar&& bar) {
  std::array<std::size_t, Io::kLanes> skips{};
  skips.fill(skip);
  step_pair<MinC, MaxC>(io, n, skips, mins, maxs, std::forward<Bar>(bar));
}

// The pair kernel. Lane l's window of step j is the n_l + 1 bars that end
// with the new bar, where n_l = io.lookback[l] - kSkip: a descriptor whose
// views carry one bar more than the window (WILLR: the p bars before the new
// one) sets kSkip = 1. `out` receives the extremes:
//   out.bar(j, lo, hi)          lane values of step j (lanes_t<L>)
//   out.lo_dest(l), hi_dest(l)  where lane l's extremes of a long segment may
//                               be written (an output of the segment; null:
//                               a scratch block)
//   out.run(l, at, c, lo, hi)   lane l's steps at .. at + c - 1 from lo[i],
//                               hi[i] for step at + i (pointers into the
//                               destinations or the scratch)
// A segment of many bars against the longest window runs the block method (a
// constant cost per bar whatever the period): lanes of one window length side
// by side (slide_lanes, then out.run lane by lane over the whole segment),
// others lane by lane in blocks through `slide`; a short one steps the lane
// form of the pairs, re-scanning only the lanes whose extreme leaves. The
// results are the same bits either way.
//
// A state that keeps the pair under other keys among fields of its own
// (STOCH) names the two members: advance_pair<kSkip, &S::min_state,
// &S::max_state>. An embedder whose bars need lane state besides the pair
// calls the two paths itself: pair_uses_blocks tells which one a call takes,
// advance_pair_blocks runs `out.run` only and advance_pair_lanes `out.bar`
// only. A state that holds several pairs over windows of different lengths
// (Ichimoku) gives each lane's skip at run time: advance_pair_at<&S::min,
// &S::max>(io, out, skip), lane l's window then n_l = io.lookback[l] -
// skip[l].

template <class Io>
using LaneSkips = std::array<std::size_t, Io::kLanes>;

template <std::size_t kSkip, class Io>
LaneSkips<Io> same_skip() {
  LaneSkips<Io> s{};
  s.fill(kSkip);
  return s;
}

// Lane l's window length minus one (the stored part) and the longest of them.
template <class Io>
std::size_t pair_stored(const Io& io, const LaneSkips<Io>& skip, std::array<std::size_t, Io::kLanes>& n) {
  std::size_t longest = 0;
  for (std::size_t l = 0; l < Io::kLanes; ++l) {
    OVIRA_CHECK(io.lookback[l] >= skip[l]);
    n[l] = io.lookback[l] - skip[l];
    longest = std::max(longest, n[l]);
  }
  return longest;
}

template <class Io>
bool pair_uses_blocks(const Io& io, const LaneSkips<Io>& skip) {
  std::array<std::size_t, Io::kLanes> n{};
  const std::size_t longest = pair_stored(io, skip, n);
  return io.steps >= 64 && io.steps / 4 > longest;
}
template <std::size_t kSkip, class Io>
bool pair_uses_blocks(const Io& io) {
  return pair_uses_blocks(io, same_skip<kSkip, Io>());
}

template <auto kMin, auto kMax, class Io, class Out>
void advance_pair_blocks_at(const Io& io, const Out& out, const LaneSkips<Io>& skip) {
  const std::size_t steps = io.steps;
  std::array<std::size_t, Io::kLanes> n{};
  const std::size_t longest = pair_stored(io, skip, n);
  constexpr std::size_t L = Io::kLanes;
  if constexpr (L > 1) {
    bool same = true;
    for (std::size_t l = 0; l < L; ++l) same = same && n[l] == longest;
    if (same && lanes_slide(longest, steps)) {  // one window length (by asset): the lanes' block method
      std::unique_ptr<double[]> scratch;
      std::array<const double*, L> high{}, low{};
      std::array<double*, L> lo{}, hi{};
      std::array<WindowExtreme<MinCmp>*, L> mins{};
      std::array<WindowExtreme<MaxCmp>*, L> maxs{};
      for (std::size_t l = 0; l < L; ++l) {
        high[l] = io.in[kHighInput][l] + skip[l];
        low[l] = io.in[kLowInput][l] + skip[l];
        lo[l] = out.lo_dest(l);
        hi[l] = out.hi_dest(l);
        if ((!lo[l] || !hi[l]) && !scratch) scratch.reset(new double[2 * L * steps]);
        if (!lo[l]) lo[l] = scratch.get() + 2 * l * steps;
        if (!hi[l]) hi[l] = scratch.get() + (2 * l + 1) * steps;
        mins[l] = &(io.states[l]->*kMin);
        maxs[l] = &(io.states[l]->*kMax);
      }
      slide_lanes<MinCmp, L>(low, longest, steps, lo, mins);
      slide_lanes<MaxCmp, L>(high, longest, steps, hi, maxs);
      for (std::size_t l = 0; l < L; ++l) out.run(l, 0, steps, lo[l], hi[l]);
      return;
    }
  }
  // Blocks long enough for the block method's two-lane form (runs of 8192
  // windows and more), short enough for a scratch block to stay in cache.
  const std::size_t block = std::min(steps, std::max<std::size_t>(std::size_t{1} << 16, 16 * (longest + 1)));
  std::unique_ptr<double[]> scratch;
  for (std::size_t l = 0; l < L; ++l) {
    auto& s = *io.states[l];
    const double* high = io.in[kHighInput][l] + skip[l];
    const double* low = io.in[kLowInput][l] + skip[l];
    double* lo_to = out.lo_dest(l);
    double* hi_to = out.hi_dest(l);
    if ((!lo_to || !hi_to) && !scratch) scratch.reset(new double[2 * block]);
    for (std::size_t at = 0; at < steps; at += block) {
      const std::size_t c = std::min(block, steps - at);
      double* lo = lo_to ? lo_to + at : scratch.get();
      double* hi = hi_to ? hi_to + at : scratch.get() + block;
      slide<MinCmp>(std::span<const double>(low + at, n[l] + c), n[l], lo, s.*kMin);
      slide<MaxCmp>(std::span<const double>(high + at, n[l] + c), n[l], hi, s.*kMax);
      out.run(l, at, c, lo, hi);
    }
  }
}

template <auto kMin, auto kMax, class Io, class Out>
void advance_pair_lanes_at(const Io& io, const Out& out, const LaneSkips<Io>& skip) {
  std::array<std::size_t, Io::kLanes> n{};
  pair_stored(io, skip, n);
  step_pair<MinCmp, MaxCmp>(io, n, skip, project_states(io.states, kMin), project_states(io.states, kMax),
                            [&](std::size_t j, const auto& lo, const auto& hi) { out.bar(j, lo.extreme, hi.extreme); });
}

template <auto kMin, auto kMax, class Io, class Out>
void advance_pair_at(const Io& io, const Out& out, const LaneSkips<Io>& skip) {
  if (pair_uses_blocks(io, skip))
    advance_pair_blocks_at<kMin, kMax>(io, out, skip);
  else
    advance_pair_lanes_at<kMin, kMax>(io, out, skip);
}

template <std::size_t kSkip, auto kMin = &MinMax::min_state, auto kMax = &MinMax::max_state, class Io, class Out>
void advance_pair_blocks(const Io& io, const Out& out) {
  advance_pair_blocks_at<kMin, kMax>(io, out, same_skip<kSkip, Io>());
}

template <std::size_t kSkip, auto kMin = &MinMax::min_state, auto kMax = &MinMax::max_state, class Io, class Out>
void advance_pair_lanes(const Io& io, const Out& out) {
  advance_pair_lanes_at<kMin, kMax>(io, out, same_skip<kSkip, Io>());
}

template <std::size_t kSkip, auto kMin = &MinMax::min_state, auto kMax = &MinMax::max_state, class Io, class Out>
void advance_pair(const Io& io, const Out& out) {
  advance_pair_at<kMin, kMax>(io, out, same_skip<kSkip, Io>());
}

}  // namespace ovira::extremes
