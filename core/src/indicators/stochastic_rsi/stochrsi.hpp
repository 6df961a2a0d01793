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
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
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
  // The window of RSI values as the batch forms return it: by asset at the
  // position of its lane group's first asset, by option where its own pushes
  // left it.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::GroupLead, drivers::RingLayout::Kept, &State::buffer>>;
  static constexpr std::size_t kInputs = stochrsi::kInputs, kOutputs = stochrsi::kOutputs,
                               kOptionalOutputs = stochrsi::kOptionalOutputs;
  static constexpr bool kFma = true;  // the RSI averages
  // Four lanes per kernel call. A group of one period over many bars (by
  // asset) runs run_in_segments with the lanes side by side
  // (run_in_segments_lanes); every other group runs each of its series
  // through the one-lane kernel, whose segments beat the lane loop (16
  // series, lane loop of 4 against one lane: 200,000 bars each, by asset
  // 35.5 -> 24.6 ms and by option 33.0 -> 24.9 ms).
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
  // One lane over many bars (the whole input, a long continuation) runs in
  // segments instead (run_in_segments).
  template <class Io>
  static void kernel(const Io& io) {
    if constexpr (Io::kLanes == 1) {
      const std::uint64_t cap = io.states[0]->buffer.capacity;
      if (cap >= 2 && io.steps / 4 > cap - 1) {
        run_in_segments(*io.states[0], io.fresh(0).at[0], io.steps, io.out[0][0], io.out[1][0]);
        return;
      }
      lane_loop(io);
    } else {
      // Lanes of one period over many bars (by asset): run_in_segments with
      // the lanes side by side. Every other lane group: each lane as the
      // one-lane kernel runs it.
      const std::uint64_t cap = io.states[0]->buffer.capacity;
      bool same = !Io::kSharedInput && cap >= 2 && io.steps / 4 > cap - 1;
      for (std::size_t l = 1; l < Io::kLanes; ++l) same = same && io.states[l]->buffer.capacity == cap;
      if (same) {
        run_in_segments_lanes(io);
        return;
      }
      for (std::size_t l = 0; l < Io::kLanes; ++l) {
        drivers::LaneIo<Desc, 1, false> one;
        one.steps = io.steps;
        one.lookback[0] = io.lookback[l];
        one.in[0][0] = io.in[0][l];
        one.out[0][0] = io.out[0][l];
        one.out[1][0] = io.out[1][l];
        one.states[0] = io.states[l];
        one.params[0] = io.params[l];
        one_lane(one);
      }
    }
  }

 private:
  // A lane of a group as the one-lane kernel runs it, through the kernel
  // dispatch: out of line, so the lane kernels (FMA copies included) do not
  // each inline a copy of it.
  static OVIRA_NOINLINE void one_lane(const drivers::LaneIo<Desc, 1, false>& one) {
    drivers::invoke_kernel<Desc>(one);
  }

  // One lane, one segment of bars at a time: the RSI of the segment's bars
  // first, into a run that carries the p - 1 values before them; then, where
  // that run holds no NaN, the windows' extremes by the MIN/MAX block method
  // (extremes::sliding_run) and the places two bars per vector. Without a
  // NaN the ordered extremes are a function of the window (the newest of
  // equal extremes holds it, as in the block method), so the states after the
  // segment are the re-scans of its last window; a segment with a NaN steps
  // the extremes bar by bar as the lane loop does. The same bits as the lane
  // loop, at 4.1 ms per million bars instead of 13.9: in the loop the
  // unpredictable re-scans and take-overs stalled the RSI's chain and both
  // divisions with them.
  static void run_in_segments(State& st, const double* real, std::size_t steps, double* out, double* rsi_out) {
    using P = lanes_t<2>;
    const std::size_t p = static_cast<std::size_t>(st.buffer.capacity), n = p - 1;
    const std::size_t seg = std::max<std::size_t>(8192, 16 * p);
    // w: the p - 1 RSI values before the segment, then the segment's; the
    // window of bar i is w[i .. i + n].
    std::vector<double> w(n + seg), lo(seg), hi(seg);
    const std::span<const double> ring = st.buffer.window();
    std::copy(ring.begin() + 1, ring.end(), w.begin());
    rsi::SimdState<1> r = rsi::load_states<1>(std::array<rsi::State*, 1>{&st.rsi_state});
    MinState lo_s = st.min_state;
    MaxState hi_s = st.max_state;
    std::size_t m = 0;
    for (std::size_t s0 = 0; s0 < steps; s0 += m) {
      m = std::min(seg, steps - s0);
      double* const v = w.data() + n;
      for (std::size_t i = 0; i < m; ++i) v[i] = r.update(real[s0 + i]);
      if (rsi_out) std::copy(v, v + m, rsi_out + s0);
      double* const o = out + s0;
      if (m / 4 > n && !extremes::has_nan(w.data(), n + m)) {
        extremes::sliding_run<extremes::MinCmp>(w.data(), n, m, lo.data());
        extremes::sliding_run<extremes::MaxCmp>(w.data(), n, m, hi.data());
        std::size_t i = 0;
        for (; i + 2 <= m; i += 2)
          place(P::load(lo.data() + i), P::load(hi.data() + i), P::load(v + i)).store(o + i);
        for (; i < m; ++i) o[i] = place(lo[i], hi[i], v[i]);
        const extremes::Extreme a = extremes::rescan<MinCmp>(w.data() + (m - 1), n + 1);
        const extremes::Extreme b = extremes::rescan<MaxCmp>(w.data() + (m - 1), n + 1);
        lo_s = MinState{a.value, n - a.pos, {}};
        hi_s = MaxState{b.value, n - b.pos, {}};
      } else {
        for (std::size_t i = 0; i < m; ++i) {
          const double* const win = w.data() + i;
          lo_s.step(v[i], n, [&] { return extremes::rescan<MinCmp>(win, n + 1); });
          hi_s.step(v[i], n, [&] { return extremes::rescan<MaxCmp>(win, n + 1); });
          o[i] = place(lo_s.extreme, hi_s.extreme, v[i]);
        }
      }
      if (s0 + m == steps) {
        // The last p values into the state's window, at the positions that
        // `steps` pushes would have left them in (steps > 4 (p - 1) >= p).
        st.buffer.index = (st.buffer.index + (steps - p) % p) % p;
        for (std::size_t k = m - 1; k < m + n; ++k) st.buffer.push(w[k]);
      }
      std::copy(w.begin() + static_cast<std::ptrdiff_t>(m), w.begin() + static_cast<std::ptrdiff_t>(m + n), w.begin());
    }
    rsi::store_states<1>(r, std::array<rsi::State*, 1>{&st.rsi_state});
    st.min_state = lo_s;
    st.max_state = hi_s;
  }

  // run_in_segments for the L lanes of a group of one period: the RSI of a
  // segment's bars with the lanes side by side (one lane's RSI waits on its
  // chains of fused multiply-adds and a division per bar; the lanes share
  // them), then each lane's extremes and places as run_in_segments takes
  // them: where none of the lanes' runs holds a NaN, by the lanes' block
  // method (extremes::run_lane_blocks, one series per lane), else lane by
  // lane. The same operations per lane as run_in_segments, so the same bits.
  template <class Io>
  static void run_in_segments_lanes(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using P = lanes_t<2>;
    const std::size_t steps = io.steps;
    const std::size_t p = static_cast<std::size_t>(io.states[0]->buffer.capacity), n = p - 1;
    const std::size_t seg = std::max<std::size_t>(4096, 16 * p);
    // Per lane: w (the p - 1 RSI values before the segment, then the
    // segment's), lo, hi.
    std::vector<double> store(L * (n + seg + 2 * seg));
    std::array<double*, L> w{}, v{}, lo{}, hi{};
    std::array<MinState, L> lo_s{};
    std::array<MaxState, L> hi_s{};
    for (std::size_t l = 0; l < L; ++l) {
      State& st = *io.states[l];
      w[l] = store.data() + l * (n + 3 * seg);
      v[l] = w[l] + n;
      lo[l] = v[l] + seg;
      hi[l] = lo[l] + seg;
      const std::span<const double> ring = st.buffer.window();
      std::copy(ring.begin() + 1, ring.end(), w[l]);
      lo_s[l] = st.min_state;
      hi_s[l] = st.max_state;
    }
    const auto rsi_refs = project_states(io.states, &State::rsi_state);
    rsi::SimdState<L> r = rsi::load_states<L>(rsi_refs);
    const auto real = io.fresh(0);
    std::unique_ptr<Lanes<extremes::kBlockWidth<L>>[]> h(new Lanes<extremes::kBlockWidth<L>>[2 * p]);
    std::size_t m = 0;
    for (std::size_t s0 = 0; s0 < steps; s0 += m) {
      m = std::min(seg, steps - s0);
      for (std::size_t i = 0; i < m; ++i) r.update(real[s0 + i]).scatter(v.data(), i);
      std::array<bool, L> blocks{};
      bool all = true;
      for (std::size_t l = 0; l < L; ++l) {
        if (double* ro = io.out[1][l]) std::copy(v[l], v[l] + m, ro + s0);
        blocks[l] = m / 4 > n && !extremes::has_nan(w[l], n + m);
        all = all && blocks[l];
      }
      if (all) {
        extremes::LaneBlockIo<L> lo_io{}, hi_io{};
        for (std::size_t l = 0; l < L; ++l) {
          lo_io.v[l] = hi_io.v[l] = w[l];
          lo_io.out[l] = lo[l];
          hi_io.out[l] = hi[l];
        }
        extremes::run_lane_blocks<extremes::MinCmp, L>(lo_io, n, m, h.get(), p);
        extremes::run_lane_blocks<extremes::MaxCmp, L>(hi_io, n, m, h.get(), p);
      }
      for (std::size_t l = 0; l < L; ++l) {
        double* const o = io.out[0][l] + s0;
        const double* const vl = v[l];
        if (blocks[l]) {
          if (!all) {
            extremes::sliding_run<extremes::MinCmp>(w[l], n, m, lo[l]);
            extremes::sliding_run<extremes::MaxCmp>(w[l], n, m, hi[l]);
          }
          std::size_t i = 0;
          for (; i + 2 <= m; i += 2)
            place(P::load(lo[l] + i), P::load(hi[l] + i), P::load(vl + i)).store(o + i);
          for (; i < m; ++i) o[i] = place(lo[l][i], hi[l][i], vl[i]);
          const extremes::Extreme a = extremes::rescan<MinCmp>(w[l] + (m - 1), n + 1);
          const extremes::Extreme b = extremes::rescan<MaxCmp>(w[l] + (m - 1), n + 1);
          lo_s[l] = MinState{a.value, n - a.pos, {}};
          hi_s[l] = MaxState{b.value, n - b.pos, {}};
        } else {
          for (std::size_t i = 0; i < m; ++i) {
            const double* const win = w[l] + i;
            lo_s[l].step(vl[i], n, [&] { return extremes::rescan<MinCmp>(win, n + 1); });
            hi_s[l].step(vl[i], n, [&] { return extremes::rescan<MaxCmp>(win, n + 1); });
            o[i] = place(lo_s[l].extreme, hi_s[l].extreme, vl[i]);
          }
        }
        if (s0 + m == steps) {
          MirrorBuffer& b = io.states[l]->buffer;
          b.index = (b.index + (steps - p) % p) % p;
          for (std::size_t k = m - 1; k < m + n; ++k) b.push(w[l][k]);
        }
        std::copy(w[l] + m, w[l] + m + n, w[l]);
      }
    }
    rsi::store_states<L>(r, rsi_refs);
    for (std::size_t l = 0; l < L; ++l) {
      io.states[l]->min_state = lo_s[l];
      io.states[l]->max_state = hi_s[l];
    }
  }

  template <class Io>
  static void lane_loop(const Io& io) {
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
