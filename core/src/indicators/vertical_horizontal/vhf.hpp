#pragma once
// VHF, the vertical horizontal filter: the range of the last p inputs over
// the path travelled by the last p one-bar changes,
//   vhf_t = (max(x_{t-p+1} .. x_t) - min(x_{t-p+1} .. x_t)) / D(sum_t),
//   sum_t = running sum of |x_i - x_{i-1}| for i = t-p+1 .. t,
//   D(s)  = s when s > 2^-52, else 2^-52; a NaN sum stays NaN.
// The extremes cover p inputs while the changes span p + 1, so the first value
// belongs to bar p: the warm-up consumes bars 0 .. p and writes output 0.
//
// The running sum is carried from bar to bar, sum = sum + (d - leaving), and
// its rounding is part of the result. One exception: when every change in the
// window is zero (p + 1 equal inputs) the sum is exactly 0, not the residue of
// the changes that have left; the flat window is recognised from the state
// (max - min = 0 and the oldest change in the ring 0), so every form resets
// it at the same bar.
//
// The window extremes are the MIN and MAX building blocks
// (extremes::WindowExtreme, extremes::LaneExtreme): the newest most extreme
// input and its age, re-scanned only when it leaves. A NaN input makes both
// extremes NaN while it is in the window and the running sum NaN for good, so
// every later value is NaN (until a flat window resets the sum).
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
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/extremes/window_extreme.hpp"
#include "indicators/simple_momentum/divisor.hpp"
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/kernel_rings.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::vhf {

using MinState = extremes::WindowExtreme<extremes::MinCmp>;
using MaxState = extremes::WindowExtreme<extremes::MaxCmp>;

// {"buffer", "min_state", "max_state", "prev_real", "sum"}.
struct State {
  Buffer<double> buffer;  // the last p changes |x_i - x_{i-1}|, full, the oldest at `index`
  MinState min_state;     // the smallest of the last p inputs and its age
  MaxState max_state;     // the largest of the last p inputs and its age
  double prev_real = 0.0; // the last input
  double sum = 0.0;       // running sum of the changes in `buffer`

  // The state after bars 0 .. p of a series of at least p + 1 bars (p >= 1),
  // with the value of bar p in out[0] (out holds at least one slot).
  static State warm_up(Series real, std::uint64_t p, SeriesMut out);

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("min_state", &State::min_state),
                           json::field("max_state", &State::max_state), json::field("prev_real", &State::prev_real),
                           json::field("sum", &State::sum));
  }
};

// {"state", "real", "period"}: the public state held by VhfState. `real` keeps
// the last p + 1 inputs, oldest first.
struct IndicatorState {
  State state;
  std::vector<double> real;
  std::uint64_t period = 0;

  static constexpr json::Rules json_rules{"struct IndicatorState", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("real", &IndicatorState::real),
                           json::field("period", &IndicatorState::period));
  }
  // period >= 1; p + 1 kept inputs, the last one `prev_real`; a full ring of
  // capacity p holding the changes of the kept inputs; both extremes the
  // re-scan of the last p kept inputs (value and age).
  std::string json_check() const;
  // The shape the continuation needs (what json_check guarantees first).
  bool usable() const noexcept;
};

// The value of one bar from the range of its window (max - min) and the
// running sum, in any lane width: the range over the floored sum.
template <class V>
OVIRA_INLINE V ratio(const V& range, const V& sum) {
  return range / simple_momentum::floored(sum);
}

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = vhf::State;
  using Public = IndicatorState;
  // The ring of differences as the batch forms return it: by asset as the
  // asset's last kernel call left it, by option where its own pushes left
  // it.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::buffer>>;
  static constexpr std::size_t kInputs = vhf::kInputs, kOutputs = vhf::kOutputs,
                               kOptionalOutputs = vhf::kOptionalOutputs;
  // Long segments take the extremes lane by lane from the block method and
  // divide lane by lane; only the running sums step the lanes together, and
  // two lanes repay the gathering of their columns (wider groups do not).
  static constexpr std::size_t kMaxLanes = 2;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return sat_add(q.period, 1); }
  // Each lane view starts p + 1 bars before its new bar (the kept inputs of
  // the public state): the window of new bar i is view[i + 2 .. i + p + 1].
  static std::uint64_t lookback(const Params& q) { return sat_add(q.period, 1); }
  // Output 0 belongs to bar p, the warm-up's last bar.
  static std::uint64_t lead(const Params&, std::size_t) { return 1; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], q.period, lead[0]);
  }
  static Public finish(Inputs in, State&& s, const Params& q) {
    OVIRA_CHECK(q.period < in[0].size());
    Public st;
    st.state = std::move(s);
    st.real.assign(in[0].end() - static_cast<std::ptrdiff_t>(q.period + 1), in[0].end());
    st.period = q.period;
    return st;
  }

  // Every lane's ring of changes in the form its group calls for (in place,
  // shared position by asset, own positions by option).
  template <class Io>
  static void kernel(const Io& io) {
    with_state_rings(io, &State::buffer, [&](auto& ring) { run(io, ring); });
  }

 private:
  template <class Io, class Ring>
  static void run(const Io& io, Ring& ring) {
    constexpr std::size_t L = Io::kLanes;
    using V = lanes_t<L>;
    const auto real = io.fresh(0);
    // Each lane's p - 1 (its own period in a by-option run).
    std::array<std::uint64_t, L> n_int{};
    std::size_t longest = 0;
    for (std::size_t l = 0; l < L; ++l) {
      n_int[l] = io.lookback[l] - 2;
      longest = std::max(longest, static_cast<std::size_t>(n_int[l]));
    }
    if (io.steps / 4 > longest) {
      // A chunk of bars at a time: the extremes of its windows by the block
      // method, lane by lane (a constant cost per bar whatever the period),
      // and the ranges; then the running sums, all lanes together; then the
      // values, lane by lane, two bars at a time.
      constexpr std::size_t kChunk = 4096;
      const std::size_t stride = std::min(kChunk, io.steps);
      std::unique_ptr<double[]> scratch(new double[3 * L * stride]);
      for (std::size_t j0 = 0; j0 < io.steps; j0 += kChunk) {
        const std::size_t m = std::min(kChunk, io.steps - j0);
        std::array<const double*, L> range_at{};
        std::array<double*, L> sum_at{};
        for (std::size_t l = 0; l < L; ++l) {
          const std::size_t n = static_cast<std::size_t>(n_int[l]);
          double* lo = scratch.get() + l * stride;
          double* hi = scratch.get() + (L + l) * stride;
          const std::span<const double> run(io.in[0][l] + 2 + j0, n + m);
          extremes::slide<extremes::MinCmp>(run, n, lo, io.states[l]->min_state);
          extremes::slide<extremes::MaxCmp>(run, n, hi, io.states[l]->max_state);
          pairwise(m, [&](std::size_t i, auto tag) {
            using P = decltype(tag);
            store_lanes(lo + i, load_lanes<P>(hi + i) - load_lanes<P>(lo + i));
          });
          range_at[l] = lo;
          sum_at[l] = scratch.get() + (2 * L + l) * stride;
        }
        // The last input and the sum are taken from the states here and
        // written back after the chunk, so that they live in registers in
        // this loop and not across the calls above.
        V prev = gather_field<L>(io.states, &State::prev_real);
        V sum = gather_field<L>(io.states, &State::sum);
        for (std::size_t i = 0; i < m; ++i)
          store_column<L>(sum_at, i, advance(ring, sum, prev, real[j0 + i], load_column<L>(range_at, i)));
        keep(io, prev, sum);
        for (std::size_t l = 0; l < L; ++l) {
          const double* r = range_at[l];
          const double* s = sum_at[l];
          double* o = io.out[0][l] + j0;
          pairwise(m, [&](std::size_t i, auto tag) {
            using P = decltype(tag);
            store_lanes(o + i, ratio(load_lanes<P>(r + i), load_lanes<P>(s + i)));
          });
        }
      }
    } else {
      const auto out = io.output(0);
      auto lo = extremes::LaneExtreme<extremes::MinCmp, L>::load(project_states(io.states, &State::min_state));
      auto hi = extremes::LaneExtreme<extremes::MaxCmp, L>::load(project_states(io.states, &State::max_state));
      alignas(16) double nd[L];
      for (std::size_t l = 0; l < L; ++l) nd[l] = static_cast<double>(n_int[l]);
      const V n = load_lanes<V>(nd);
      V prev = gather_field<L>(io.states, &State::prev_real);
      V sum = gather_field<L>(io.states, &State::sum);
      for (std::size_t i = 0; i < io.steps; ++i) {
        const V x = real[i];
        lo.step(x, n, n_int, [&](std::size_t l) {
          return extremes::rescan<extremes::MinCmp>(io.in[0][l] + i + 2, static_cast<std::size_t>(n_int[l]) + 1);
        });
        hi.step(x, n, n_int, [&](std::size_t l) {
          return extremes::rescan<extremes::MaxCmp>(io.in[0][l] + i + 2, static_cast<std::size_t>(n_int[l]) + 1);
        });
        const V range = hi.extreme - lo.extreme;
        out.put(i, ratio(range, advance(ring, sum, prev, x, range)));
      }
      keep(io, prev, sum);
      lo.store(project_states(io.states, &State::min_state));
      hi.store(project_states(io.states, &State::max_state));
    }
  }

  // The last input and the sum back into the lane states (by value: the
  // loops' variables never have their address taken).
  template <class Io, class V>
  static void keep(const Io& io, V prev, V sum) {
    scatter_field<Io::kLanes>(prev, io.states, &State::prev_real);
    scatter_field<Io::kLanes>(sum, io.states, &State::sum);
  }

  // New input x with the range of its window: the change enters the ring
  // and the sum; returns the sum.
  template <class Ring, class V>
  static OVIRA_INLINE V advance(Ring& ring, V& sum, V& prev, const V& x, const V& range) {
    const V d = vabs(x - prev);
    const V leaving = ring.oldest();
    ring.push(d);
    sum = sum + (d - leaving);
    prev = x;
    // Every change of the window zero: the newest p - 1 because the last p
    // inputs are equal (and finite), the oldest one as read.
    const auto flat = (range == splat<V>(0.0)) & (ring.oldest() == splat<V>(0.0));
    sum = select(flat, splat<V>(0.0), sum);
    return sum;
  }

  // f(i, Lanes<2>{}) for i = 0, 2, 4, ... while two remain, then f(i, 0.0)
  // for the last one.
  template <class F>
  static void pairwise(std::size_t m, F&& f) {
    std::size_t i = 0;
    for (; i + 2 <= m; i += 2) f(i, Lanes<2>{});
    if (i < m) f(i, 0.0);
  }
};

// Whole input: [vhf (len - p values, the first for bar p)] and the public
// state. A period below 1 (NaN included): InvalidOptions, tested first; a
// series of p bars or fewer: NotEnoughData. Continuation: one value per new
// bar; an empty chunk is NotEnoughData and leaves the state unchanged.
// min_data: p + 1, saturating. Both batch forms run in lanes, lengths tested
// before the options.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::vhf
