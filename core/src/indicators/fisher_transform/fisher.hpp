#pragma once
// FISHER, the Fisher transform: each bar's midpoint m = (high + low) * 0.5 is
// placed in the range of the last p midpoints, smoothed, clamped inside
// (-1, 1) and transformed:
//   d     = max - min, or 0.001 unless that is above 0.001 (NaN included)
//   x     = (m - min) / d - 0.5
//   val1  = fma(x, 0.66, val1 * 0.67), then 0.999 above 0.99, -0.999 below -0.99
//   f     = (ln((val1 + 1) / (1 - val1)) + fish) * 0.5
// Outputs `fisher` = f and `fisher_signal` = the previous f (0.0 before the
// first); then fish = f. Output k belongs to bar p - 1 + k: the warm-up
// consumes bars 0 .. p - 1 and writes output 0 (also for p = 1), so p bars
// give the first value.
//
// The window minimum and maximum are the MIN and MAX building blocks
// (extremes::WindowExtreme, extremes::LaneExtreme): the newest most extreme
// midpoint and its age, re-scanned only when it leaves. The midpoints
// themselves are kept in a MirrorBuffer, so a re-scan reads one contiguous
// run. A NaN midpoint therefore holds both extremes while it is in the window,
// and val1 is NaN from the first bar whose window held one on (a NaN input is
// never skipped, wherever it falls).
//
// The logarithm: the whole-input run and the continuation call std::log; the
// lane groups of the batch forms (one-lane groups included) compute it with
// lane_ln (common/lane_math.hpp), a short series that agrees with std::log to
// about 1e-14 and runs on whole lane vectors. Everything else (window, extremes, trails,
// val1) is the same bits in every form; fisher and fisher_signal of a batch
// lane differ from the whole run's by less than 2e-14.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/lane_math.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/extremes/window_extreme.hpp"
#include "json/record.hpp"
#include "ring_buffer/mirror_buffer.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::fisher {

using MinState = extremes::WindowExtreme<extremes::MinCmp>;
using MaxState = extremes::WindowExtreme<extremes::MaxCmp>;

// The warm-up counts the age of bar 0 from p: an extreme that bar 0 still
// holds after bars 0 .. p - 1 has trail 2p - 1, one that a later bar k took
// over has trail p - 1 - k. The first step after the warm-up re-scans the
// former, as with its plain age p - 1, which earlier builds wrote; the
// reader takes both.
inline constexpr extremes::FirstAge kFirstAge = extremes::FirstAge::FromLength;

// The lane logarithm (common/lane_math.hpp).
using ::ovira::lane_ln;

// The library logarithm (one lane: the whole run and the continuation) and
// the lane logarithm (every lane group of the batch forms; also over a run of
// arguments, out[i] = ln(r[i]), four at a time).
struct LibraryLn {
  static constexpr bool kInLoop = true;  // a long run calls it bar by bar
  double operator()(double r) const { return std::log(r); }
};
struct LaneLn {
  static constexpr bool kInLoop = false;  // a long run takes it over a block
  template <class V>
  OVIRA_INLINE V operator()(const V& r) const { return lane_ln(r); }
  static void run(const double* r, double* out, std::size_t c) {
    std::size_t i = 0;
    for (; i + 4 <= c; i += 4) lane_ln(Lanes<4>::load(r + i)).store(out + i);
    for (; i < c; ++i) out[i] = lane_ln(r[i]);
  }
};

// The step after the window extremes are settled, in four parts that the
// long runs also take one at a time over many bars (the same operations on
// the same operands, so the same bits): the bar's place in the window's
// range, val1's smoothing and clamp, the ratio whose logarithm is taken, and
// the new Fisher value.
template <class V>
OVIRA_INLINE V position(const V& m, const V& lo, const V& hi) {
  const V range = hi - lo;
  const V d = select(range > splat<V>(0.001), range, splat<V>(0.001));
  return (m - lo) / d - splat<V>(0.5);
}
template <class V>
OVIRA_INLINE V smooth(const V& x, const V& val1) {
  const V v = fmadd(x, splat<V>(0.66), val1 * splat<V>(0.67));
  return select(v > splat<V>(0.99), splat<V>(0.999), select(v < splat<V>(-0.99), splat<V>(-0.999), v));
}
template <class V>
OVIRA_INLINE V ratio(const V& val1) {
  return (val1 + splat<V>(1.0)) / (splat<V>(1.0) - val1);
}
template <class V>
OVIRA_INLINE V fisher_value(const V& ln, const V& fish) {
  return (ln + fish) * splat<V>(0.5);
}

// One bar: val1 is updated and the new Fisher value returned (fish itself is
// left to the caller, which still needs it as the signal).
template <class V, class Ln>
OVIRA_INLINE V transform(const V& m, const V& lo, const V& hi, V& val1, const V& fish, const Ln& ln) {
  val1 = smooth(position(m, lo, hi), val1);
  return fisher_value(ln(ratio(val1)), fish);
}

// {"buffer", "min_state", "max_state", "val1", "fish"}.
struct State {
  MirrorBuffer buffer;  // the last p midpoints, twice
  MinState min_state;
  MaxState max_state;
  double val1 = 0.0;
  double fish = 0.0;

  // The state after bars 0 .. p - 1 (both series hold at least p >= 1 bars),
  // with output 0 (the values of bar p - 1) in fisher_out[0] and
  // signal_out[0] where those are not empty.
  static State warm_up(Series high, Series low, std::uint64_t p, SeriesMut fisher_out, SeriesMut signal_out);

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("min_state", &State::min_state),
                           json::field("max_state", &State::max_state), json::field("val1", &State::val1),
                           json::field("fish", &State::fish));
  }
  // The window is full, both extremes are the window's (value, and age or
  // the warm-up's trail 2p - 1 for a holder that is the oldest value) and
  // val1 is within the clamp (or NaN): what the steps rely on.
  std::string json_check() const;
  // The shape the continuation needs (capacity, storage, position).
  bool usable() const noexcept;
};

// {"state", "period"}: the public state held by FisherState.
struct IndicatorState {
  State state;
  std::uint64_t period = 0;

  static constexpr json::Rules json_rules{"struct IndicatorState", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("period", &IndicatorState::period));
  }
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 2, kOptions = 1, kOutputs = 2, kOptionalOutputs = 0;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = fisher::State;
  using Public = IndicatorState;
  // The window of midpoints as the batch forms return it: by asset as the
  // asset's last kernel call left it, by option where its own pushes left
  // it.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::buffer>>;
  static constexpr std::size_t kInputs = fisher::kInputs, kOutputs = fisher::kOutputs,
                               kOptionalOutputs = fisher::kOptionalOutputs;
  static constexpr bool kFma = true;        // val1's update and lane_ln
  static constexpr bool kLaneMath = true;   // batch lanes: lane_ln
  // Long segments run in blocks (below: run_long for one lane,
  // run_long_lanes for a group's lanes side by side); short ones step 8
  // lanes together.
  static constexpr std::size_t kMaxLanes = 8;

  static std::uint64_t need(const Params& q) { return q.period; }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Output 0 belongs to bar p - 1, the warm-up's last bar.
  static std::uint64_t lead(const Params&, std::size_t) { return 1; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], q.period, lead[0], lead[1]);
  }
  static Public finish(Inputs, State&& s, const Params& q) { return Public{std::move(s), q.period}; }

  // Every lane steps its own state's mirror buffer in place (its own position
  // and period: by-asset lanes stand at different places of their windows,
  // by-option lanes have windows of different lengths), so nothing is
  // gathered but the extremes, val1 and fish.
  template <class Io>
  static void kernel(const Io& io) {
    if constexpr (Io::kLaneMath)
      run<Io>(io, LaneLn{});
    else
      run<Io>(io, LibraryLn{});
  }

 private:
  // A segment of many bars against the window runs in blocks: the block's
  // midpoints, the window extremes of all its bars by the MIN / MAX block
  // method (extremes::slide, a constant cost per bar whatever the period),
  // then the step's parts over the block; one lane at a time (run_long), or
  // a lane group's lanes together (run_long_lanes). Short segments step the
  // lane form bar by bar. The results are the same bits either way.
  static constexpr std::size_t kBlock = 2048;

  template <class Io, class Ln>
  static void run(const Io& io, const Ln& ln) {
    constexpr std::size_t L = Io::kLanes;
    std::uint64_t longest = 0;
    for (std::size_t l = 0; l < L; ++l) longest = std::max(longest, io.states[l]->buffer.capacity - 1);
    if (io.steps >= 64 && io.steps / 4 > longest) {
      if constexpr (L > 1 && !Ln::kInLoop) {
        run_long_lanes<Io>(io);
        return;
      }
      for (std::size_t l = 0; l < L; ++l)
        run_long<Ln>(*io.states[l], io.in[0][l] + io.lookback[l], io.in[1][l] + io.lookback[l], io.steps,
                     io.out[0][l], io.out[1][l]);
      return;
    }
    step<Io>(io, ln);
  }

  template <class Ln>
  static void run_long(State& s, const double* high, const double* low, std::size_t steps, double* fisher_out,
                       double* signal_out);
  template <class Io>
  static void run_long_lanes(const Io& io);
  static void keep_ring(State& s, const double* high, const double* low, std::size_t steps);

  template <class Io, class Ln>
  static void step(const Io& io, const Ln& ln) {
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
    extremes::LaneExtreme<extremes::MinCmp, L> lo =
        extremes::LaneExtreme<extremes::MinCmp, L>::load(project_states(io.states, &State::min_state));
    extremes::LaneExtreme<extremes::MaxCmp, L> hi =
        extremes::LaneExtreme<extremes::MaxCmp, L>::load(project_states(io.states, &State::max_state));
    V val1 = gather_field<L>(io.states, &State::val1);
    V fish = gather_field<L>(io.states, &State::fish);
    const auto high = io.fresh(0), low = io.fresh(1);
    const auto fisher_out = io.output(0), signal_out = io.output(1);
    const auto window = [&](std::size_t l) { return extremes::rescan<extremes::MinCmp>(ring.window(l), ring.cap[l]); };
    const auto window_hi = [&](std::size_t l) {
      return extremes::rescan<extremes::MaxCmp>(ring.window(l), ring.cap[l]);
    };
    for (std::size_t i = 0; i < io.steps; ++i) {
      const V m = (high[i] + low[i]) * splat<V>(0.5);
      alignas(16) double ml[L];
      store_lanes(ml, m);
      ring.push(ml);
      lo.step(m, n, n_int, window);
      hi.step(m, n, n_int, window_hi);
      const V f = transform(m, lo.extreme, hi.extreme, val1, fish, ln);
      fisher_out.put(i, f);
      signal_out.put(i, fish);
      fish = f;
    }
    ring.keep(bufs, io.steps);
    lo.store(project_states(io.states, &State::min_state));
    hi.store(project_states(io.states, &State::max_state));
    scatter_field<L>(val1, io.states, &State::val1);
    scatter_field<L>(fish, io.states, &State::fish);
  }
};

template <class Ln>
void Desc::run_long(State& s, const double* high, const double* low, std::size_t steps, double* fisher_out,
                    double* signal_out) {
  MirrorBuffer& b = s.buffer;
  const std::size_t p = static_cast<std::size_t>(b.capacity), n = p - 1;
  // mids: the n newest midpoints of the window, then a block's new ones.
  std::vector<double> mids(n + kBlock), lo(kBlock), hi(kBlock), r(kBlock), ln(kBlock);
  std::copy(b.vals.data() + b.index + 1, b.vals.data() + b.index + p, mids.data());
  double val1 = s.val1, fish = s.fish;
  for (std::size_t at = 0; at < steps; at += kBlock) {
    const std::size_t c = std::min(kBlock, steps - at);
    double* m = mids.data() + n;
    for (std::size_t j = 0; j < c; ++j) m[j] = (high[at + j] + low[at + j]) * 0.5;
    const std::span<const double> run(mids.data(), n + c);
    extremes::slide<extremes::MinCmp>(run, n, lo.data(), s.min_state);
    extremes::slide<extremes::MaxCmp>(run, n, hi.data(), s.max_state);
    std::size_t j = 0;
    for (; j + 2 <= c; j += 2)  // the places in the range, two bars at a time
      position(Lanes<2>::load(m + j), Lanes<2>::load(lo.data() + j), Lanes<2>::load(hi.data() + j)).store(lo.data() + j);
    for (; j < c; ++j) lo[j] = position(m[j], lo[j], hi[j]);
    if constexpr (Ln::kInLoop) {
      // val1 and fish are the two recurrences; in one loop they overlap.
      const Ln ln_of;
      for (j = 0; j < c; ++j) {
        val1 = smooth(lo[j], val1);
        const double f = fisher_value(ln_of(ratio(val1)), fish);
        fisher_out[at + j] = f;
        signal_out[at + j] = fish;
        fish = f;
      }
    } else {
      // The logarithms of the block four at a time, between the two
      // recurrences.
      for (j = 0; j < c; ++j) r[j] = val1 = smooth(lo[j], val1);
      for (j = 0; j + 2 <= c; j += 2) ratio(Lanes<2>::load(r.data() + j)).store(r.data() + j);
      for (; j < c; ++j) r[j] = ratio(r[j]);
      Ln::run(r.data(), ln.data(), c);
      for (j = 0; j < c; ++j) {
        const double f = fisher_value(ln[j], fish);
        fisher_out[at + j] = f;
        signal_out[at + j] = fish;
        fish = f;
      }
    }
    std::copy(mids.data() + c, mids.data() + c + n, mids.data());
  }
  s.val1 = val1;
  s.fish = fish;
  keep_ring(s, high, low, steps);
}

// The ring as stepping bar by bar leaves it: the last min(p, steps) midpoints
// at the slots before the new index.
inline void Desc::keep_ring(State& s, const double* high, const double* low, std::size_t steps) {
  MirrorBuffer& b = s.buffer;
  const std::size_t p = static_cast<std::size_t>(b.capacity);
  const std::size_t k = std::min(p, steps);
  const std::size_t index = static_cast<std::size_t>((b.index + steps % p) % p);
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t slot = (index + p - k + i) % p;
    const double v = (high[steps - k + i] + low[steps - k + i]) * 0.5;
    b.vals[slot] = v;
    b.vals[slot + p] = v;
  }
  b.index = index;
  b.prev_idx = index == 0 ? p - 1 : index - 1;
}

// run_long of the lane groups (the lane logarithm) for all L lanes at once:
// each lane's midpoints and window extremes as in run_long (the lanes' block
// method when they share one window length), then the two recurrences, val1
// and fish, with the lanes side by side in vectors. One lane's recurrences
// wait on their chains of dependent operations bar after bar; L lanes fill
// those waits. Lane l performs run_long's operations on its operands, so it
// has run_long's bits.
template <class Io>
void Desc::run_long_lanes(const Io& io) {
  constexpr std::size_t L = Io::kLanes;
  using V = Lanes<L>;
  const std::size_t steps = io.steps;
  std::array<std::size_t, L> n{};
  std::array<std::vector<double>, L> mids;
  std::array<const double*, L> high{}, low{};
  std::array<double*, L> fisher_out{}, signal_out{}, pos{}, hi{};
  std::array<extremes::WindowExtreme<extremes::MinCmp>*, L> mins{};
  std::array<extremes::WindowExtreme<extremes::MaxCmp>*, L> maxs{};
  bool same = true;
  // Per lane: a block's places in the range (pos) and the maxima (hi); then,
  // lanes interleaved (bar j of lane l at j * L + l), val1 and its ratio (r)
  // and the logarithms (ln).
  std::vector<double> scratch(4 * L * kBlock);
  double* const r = scratch.data() + 2 * L * kBlock;
  double* const ln = r + L * kBlock;
  for (std::size_t l = 0; l < L; ++l) {
    State& s = *io.states[l];
    const MirrorBuffer& b = s.buffer;
    const std::size_t p = static_cast<std::size_t>(b.capacity);
    n[l] = p - 1;
    same = same && n[l] == n[0];
    mids[l].resize(n[l] + kBlock);
    std::copy(b.vals.data() + b.index + 1, b.vals.data() + b.index + p, mids[l].data());
    high[l] = io.in[0][l] + io.lookback[l];
    low[l] = io.in[1][l] + io.lookback[l];
    fisher_out[l] = io.out[0][l];
    signal_out[l] = io.out[1][l];
    pos[l] = scratch.data() + l * kBlock;
    hi[l] = scratch.data() + (L + l) * kBlock;
    mins[l] = &s.min_state;
    maxs[l] = &s.max_state;
  }
  V val1 = gather_field<L>(io.states, &State::val1);
  V fish = gather_field<L>(io.states, &State::fish);
  for (std::size_t at = 0; at < steps; at += kBlock) {
    const std::size_t c = std::min(kBlock, steps - at);
    std::array<const double*, L> run{};
    for (std::size_t l = 0; l < L; ++l) {
      double* m = mids[l].data() + n[l];
      for (std::size_t j = 0; j < c; ++j) m[j] = (high[l][at + j] + low[l][at + j]) * 0.5;
      run[l] = mids[l].data();
    }
    if (same && extremes::lanes_slide(n[0], c)) {
      extremes::slide_lanes<extremes::MinCmp, L>(run, n[0], c, pos, mins);
      extremes::slide_lanes<extremes::MaxCmp, L>(run, n[0], c, hi, maxs);
    } else {
      for (std::size_t l = 0; l < L; ++l) {
        const std::span<const double> w(run[l], n[l] + c);
        extremes::slide<extremes::MinCmp>(w, n[l], pos[l], *mins[l]);
        extremes::slide<extremes::MaxCmp>(w, n[l], hi[l], *maxs[l]);
      }
    }
    for (std::size_t l = 0; l < L; ++l) {
      const double* m = run[l] + n[l];
      double* lo = pos[l];
      std::size_t j = 0;
      for (; j + 2 <= c; j += 2)
        position(Lanes<2>::load(m + j), Lanes<2>::load(lo + j), Lanes<2>::load(hi[l] + j)).store(lo + j);
      for (; j < c; ++j) lo[j] = position(m[j], lo[j], hi[l][j]);
    }
    for (std::size_t j = 0; j < c; ++j) {
      val1 = smooth(V::gather(pos.data(), j), val1);
      val1.store(r + j * L);
    }
    for (std::size_t j = 0; j < c * L; j += 2) ratio(Lanes<2>::load(r + j)).store(r + j);
    LaneLn::run(r, ln, c * L);
    for (std::size_t j = 0; j < c; ++j) {
      const V f = fisher_value(V::load(ln + j * L), fish);
      f.scatter(fisher_out.data(), at + j);
      fish.scatter(signal_out.data(), at + j);
      fish = f;
    }
    for (std::size_t l = 0; l < L; ++l) std::copy(mids[l].data() + c, mids[l].data() + c + n[l], mids[l].data());
  }
  scatter_field<L>(val1, io.states, &State::val1);
  scatter_field<L>(fish, io.states, &State::fish);
  for (std::size_t l = 0; l < L; ++l) keep_ring(*io.states[l], high[l], low[l], steps);
}

// inputs [high, low], options [period]; outputs [fisher, fisher_signal].
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::fisher
