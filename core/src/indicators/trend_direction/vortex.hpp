#pragma once
// Vortex: trend direction as two ratios over a window of p bars,
//   vi_up   = sum(VM+) / sum(TR),   VM+ = |high - previous low|,
//   vi_down = sum(VM-) / sum(TR),   VM- = |low - previous high|,
// TR the true range (tr::true_range).
//
// Inputs high, low, close; option period; outputs vi_up, vi_down (the first
// value for bar p + 1: the first full window, bars 1 .. p, is not output);
// optional output `tr` (from bar 1). The state keeps the window's TR and
// (VM+, VM-) in a MultiTypeBuffer and the three running sums, each advanced
// as sum + (new - leaving), nothing fused.
//
// A window whose entries of one row are all zero (flat bars) has that sum
// exactly zero, not the rounding residue of the bars before: each kernel
// counts, per row, the run of trailing zero entries from the window at the
// start of its call and carries it bar by bar; where the run covers the
// window, the sum is set to 0 (a NaN sum stays NaN). The state keeps no count,
// so every form settles the same sums at the same bars.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/bar_pairs.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/true_range/tr.hpp"
#include "json/record.hpp"
#include "ring_buffer/lane_access.hpp"
#include "ring_buffer/multi_type_buffer.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::vortex {

struct State {
  MultiTypeBuffer buffer;  // the window: TR and (VM+, VM-) of the last p bars
  Pair vm_sums{};          // (sum of VM+, sum of VM-) over the window
  Pair prev_low_high{};    // (low, high) of the last bar
  tr::State tr_state;      // close of the last bar
  double tr_sum = 0.0;     // sum of TR over the window

  // Consumes bars 0 .. p: the window holds bars 1 .. p (sums added in bar
  // order from zero); their true ranges go to tr_out[0 .. p-1] when tr_out is
  // not empty. Needs 1 <= p < len.
  static State warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut tr_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("vm_sums", &State::vm_sums),
                           json::field("prev_low_high", &State::prev_low_high),
                           json::field("tr_state", &State::tr_state), json::field("tr_sum", &State::tr_sum));
  }
  // The step replaces the slot at `index`: the window is full (the buffer's
  // own reader checks capacity, row lengths and positions).
  std::string json_check() const;
};
using IndicatorState = State;

// The windows of L states for one kernel call, read and written in place:
// each lane keeps its own position (lanes of a by-option group have periods
// of their own, lanes of a by-asset group positions of their own). Also the
// trailing runs of zero entries of each row, counted from the windows.
template <std::size_t L>
struct Windows {
  using V = lanes_t<L>;
  std::array<double*, L> tr{};
  std::array<Pair*, L> vm{};
  std::array<std::uint64_t, L> index{}, capacity{};

  template <class Refs>
  explicit Windows(const Refs& refs) {
    for (std::size_t l = 0; l < L; ++l) {
      MultiTypeBuffer& b = refs[l]->buffer;
      OVIRA_CHECK(b.capacity >= 1 && b.vecs.values.size() == b.capacity && b.vecs.pairs.size() == b.capacity &&
                  b.index < b.capacity);
      tr[l] = b.vecs.values.data();
      vm[l] = b.vecs.pairs.data();
      index[l] = b.index;
      capacity[l] = b.capacity;
    }
  }

  V width() const {
    return rb_detail::gather<V>([&](std::size_t l) { return static_cast<double>(capacity[l]); });
  }
  // Trailing zero entries of each row (newest first), as float64 counts.
  void zero_runs(V& tr_run, V& up_run, V& down_run) const {
    const auto run = [&](std::size_t l, auto&& at) {
      std::uint64_t k = 0;
      while (k < capacity[l] && at(rb_detail::back_slot(index[l], capacity[l], k)) == 0.0) ++k;
      return static_cast<double>(k);
    };
    tr_run = rb_detail::gather<V>([&](std::size_t l) { return run(l, [&](std::uint64_t s) { return tr[l][s]; }); });
    up_run = rb_detail::gather<V>([&](std::size_t l) { return run(l, [&](std::uint64_t s) { return vm[l][s][0]; }); });
    down_run =
        rb_detail::gather<V>([&](std::size_t l) { return run(l, [&](std::uint64_t s) { return vm[l][s][1]; }); });
  }
  // The entries about to leave (each lane's slot at its position).
  void leaving(V& t, V& up, V& down) const {
    t = rb_detail::gather<V>([&](std::size_t l) { return tr[l][index[l]]; });
    up = rb_detail::gather<V>([&](std::size_t l) { return vm[l][index[l]][0]; });
    down = rb_detail::gather<V>([&](std::size_t l) { return vm[l][index[l]][1]; });
  }
  void push(const V& t, const V& up, const V& down) {
    alignas(16) double a[L], b[L], c[L];
    store_lanes<V>(a, t);
    store_lanes<V>(b, up);
    store_lanes<V>(c, down);
    for (std::size_t l = 0; l < L; ++l) {
      const std::uint64_t i = index[l];
      tr[l][i] = a[l];
      vm[l][i] = Pair{b[l], c[l]};
      index[l] = i + 1 == capacity[l] ? 0 : i + 1;
    }
  }
  // Positions back to the states (count stays: the windows are full).
  template <class Refs>
  void keep(const Refs& refs) const {
    for (std::size_t l = 0; l < L; ++l) {
      MultiTypeBuffer& b = refs[l]->buffer;
      b.index = index[l];
      b.prev_idx = index[l] == 0 ? capacity[l] - 1 : index[l] - 1;
    }
  }
};

// The running values of L states (the windows aside).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  tr::SimdState<L> tr_state;
  V prev_low, prev_high, up_sum, down_sum, tr_sum;
};

template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {tr::load_states<L>(project_states(refs, &State::tr_state)),
          gather_with<L>(refs, [](const State& s) { return s.prev_low_high[0]; }),
          gather_with<L>(refs, [](const State& s) { return s.prev_low_high[1]; }),
          gather_with<L>(refs, [](const State& s) { return s.vm_sums[0]; }),
          gather_with<L>(refs, [](const State& s) { return s.vm_sums[1]; }),
          gather_field<L>(refs, &State::tr_sum)};
}
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  tr::store_states<L>(s.tr_state, project_states(refs, &State::tr_state));
  scatter_with<L>(s.prev_low, refs, [](State& x) -> double& { return x.prev_low_high[0]; });
  scatter_with<L>(s.prev_high, refs, [](State& x) -> double& { return x.prev_low_high[1]; });
  scatter_with<L>(s.up_sum, refs, [](State& x) -> double& { return x.vm_sums[0]; });
  scatter_with<L>(s.down_sum, refs, [](State& x) -> double& { return x.vm_sums[1]; });
  scatter_field<L>(s.tr_sum, refs, &State::tr_sum);
}

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 2, kOptionalOutputs = 1;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = vortex::State;
  using Public = IndicatorState;
  // The window of TR, VM+ and VM- as the batch forms return it: oldest first
  // from slot 0 in both batch forms.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::OldestFirst, drivers::RingLayout::OldestFirst, &State::buffer>>;
  // One lane per kernel call: one lane's bars in pairs already give it two
  // quotients per division and one vector for the (VM+, VM-) sums, as a
  // vector of two lanes would, and lane groups only add the gathers and
  // scatters of each lane's window slot by slot (2 lanes: 16 x 2,000 bars
  // by asset 0.67x the loop of whole-input calls).
  static constexpr std::size_t kMaxLanes = 1;
  // No fused operation: the FMA-targeted copy is the VEX-encoded one
  // (three-operand forms, none of the register copies of the SSE2 code; the
  // same bits). Whole input 3.37 -> 2.95 ms per million bars.
  static constexpr bool kFma = true;
  static constexpr std::size_t kInputs = vortex::kInputs, kOutputs = vortex::kOutputs,
                               kOptionalOutputs = vortex::kOptionalOutputs;

  // The first output needs a window after the first full one: p + 2 bars.
  static std::uint64_t need(const Params& q) { return sat_add(q.period, 2); }
  static std::uint64_t cursor(const Params& q) { return q.period + 1; }
  static std::uint64_t lookback(const Params&) { return 0; }
  // `tr` starts at bar 1: its first p values come from the warm-up.
  static std::uint64_t lead(const Params& q, std::size_t m) { return m == 2 ? q.period : 0; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, lead[2]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    SimdState<L> s = load_states<L>(io.states);
    Windows<L> w(io.states);
    const V width = w.width(), zero = splat<V>(0.0), one = splat<V>(1.0);
    V tr_run, up_run, down_run;
    w.zero_runs(tr_run, up_run, down_run);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto up_out = io.output(0), down_out = io.output(1), tr_out = io.output(2);
    // A sum is exactly zero where its row's run of zeros covers the window.
    const auto settle = [&](const V& run, const V& sum) { return select((run >= width) & (sum == sum), zero, sum); };
    std::size_t i = 0;
    if constexpr (L == 1) {
      if (w.capacity[0] >= 2) i = two_bars(io, s, w, width, tr_run, up_run, down_run);
    }
    for (; i < io.steps; ++i) {
      const V h = high[i], l = low[i];
      const V t = s.tr_state.update(h, l, close[i]);
      const V up = vabs(h - s.prev_low), down = vabs(l - s.prev_high);
      s.prev_low = l;
      s.prev_high = h;
      V t_old, up_old, down_old;
      w.leaving(t_old, up_old, down_old);
      w.push(t, up, down);
      tr_run = select(t == zero, tr_run + one, zero);
      up_run = select(up == zero, up_run + one, zero);
      down_run = select(down == zero, down_run + one, zero);
      s.tr_sum = settle(tr_run, s.tr_sum + (t - t_old));
      s.up_sum = settle(up_run, s.up_sum + (up - up_old));
      s.down_sum = settle(down_run, s.down_sum + (down - down_old));
      up_out.put(i, s.up_sum / s.tr_sum);
      down_out.put(i, s.down_sum / s.tr_sum);
      if (tr_out.enabled()) tr_out.put(i, t);
    }
    w.keep(io.states);
    store_states<L>(s, io.states);
  }

 private:
  template <class Io>
  static std::size_t two_bars(const Io& io, SimdState<1>& s, Windows<1>& w, double width, double& tr_run,
                              double& up_run, double& down_run);
};

// The one-lane kernel two bars at a time (windows of at least 2 slots):
// the entries of two bars (TR, VM+, VM-: each from the bar's prices and the
// previous bar's) and the ratios run as the two lanes of one vector, the
// sums bar by bar ((VM+, VM-) as one vector, TR alone). A pair with a zero
// entry steps its two bars as the kernel's scalar loop does (the runs of
// zeros), any other pair sets the runs to 0 and no sum settles. Returns the
// number of bars run; the sums, runs, windows and last prices move on.
template <class Io>
inline std::size_t Desc::two_bars(const Io& io, SimdState<1>& s, Windows<1>& w, double width, double& tr_runs,
                                  double& up_runs, double& down_runs) {
  using P = Lanes<2>;
  double tr_run = tr_runs, up_run = up_runs, down_run = down_runs;
  double* const tr_row = w.tr[0];
  Pair* const vm_row = w.vm[0];
  const std::uint64_t capacity = w.capacity[0];
  std::uint64_t at = w.index[0];
  const auto next = [capacity](std::uint64_t k) OVIRA_INLINE_LAMBDA { return k + 1 == capacity ? 0 : k + 1; };
  const auto up_out = io.output(0), down_out = io.output(1), tr_out = io.output(2);
  const P zero = P::splat(0.0);
  P vm_sums = P::of(s.up_sum, s.down_sum);
  double tr_sum = s.tr_sum;
  std::array<double, 3> last{s.prev_high, s.prev_low, s.tr_state.prev_close};
  const auto bars = [&](std::size_t j, const auto& cur, const auto& prev) OVIRA_INLINE_LAMBDA {
    const P t = tr::true_range(cur[0], cur[1], prev[2]);
    const P up = vabs(cur[0] - prev[1]), down = vabs(cur[1] - prev[0]);
    const std::uint64_t a = at, b = next(a);
    at = next(b);
    const P t_old = P::of(tr_row[a], tr_row[b]);
    const P vm_a = P::load(vm_row[a].data()), vm_b = P::load(vm_row[b].data());
    tr_row[a] = t.first();
    tr_row[b] = t.second();
    P::lows(up, down).store(vm_row[a].data());
    P::highs(up, down).store(vm_row[b].data());
    const P dt = t - t_old, dup = up - P::lows(vm_a, vm_b), ddown = down - P::highs(vm_a, vm_b);
    P trs, first;
    if (!any_lane((t == zero) | (up == zero) | (down == zero))) {
      tr_run = up_run = down_run = 0.0;
      const double t0 = tr_sum + dt.first();
      tr_sum = t0 + dt.second();
      trs = P::of(t0, tr_sum);
      first = vm_sums + P::lows(dup, ddown);
      vm_sums = first + P::highs(dup, ddown);
    } else {
      // The scalar loop's steps for the two bars.
      const auto settle = [width](double run, double sum) { return run >= width && sum == sum ? 0.0 : sum; };
      const auto step = [&](double e, double d, double& run, double& sum) {
        run = e == 0.0 ? run + 1.0 : 0.0;
        sum = settle(run, sum + d);
      };
      double up_sum = vm_sums.first(), down_sum = vm_sums.second();
      step(t.first(), dt.first(), tr_run, tr_sum);
      step(up.first(), dup.first(), up_run, up_sum);
      step(down.first(), ddown.first(), down_run, down_sum);
      const double t0 = tr_sum;
      first = P::of(up_sum, down_sum);
      step(t.second(), dt.second(), tr_run, tr_sum);
      step(up.second(), dup.second(), up_run, up_sum);
      step(down.second(), ddown.second(), down_run, down_sum);
      trs = P::of(t0, tr_sum);
      vm_sums = P::of(up_sum, down_sum);
    }
    (P::lows(first, vm_sums) / trs).store(up_out.at[0] + j);
    (P::highs(first, vm_sums) / trs).store(down_out.at[0] + j);
    if (tr_out.enabled()) t.store(tr_out.at[0] + j);
  };
  const std::size_t n =
      drivers::bar_pairs<3>({io.fresh(0).at[0], io.fresh(1).at[0], io.fresh(2).at[0]}, last, io.steps, bars);
  s.up_sum = vm_sums.first();
  s.down_sum = vm_sums.second();
  s.tr_sum = tr_sum;
  s.prev_high = last[0];
  s.prev_low = last[1];
  s.tr_state.prev_close = last[2];
  w.index[0] = at;
  tr_runs = tr_run;
  up_runs = up_run;
  down_runs = down_run;
  return n;
}

// Whole input: [vi_up, vi_down (len - p - 1 each), tr (len - 1, flag 0)] and
// the state. A period below 1 (NaN included): InvalidOptions; len < p + 2:
// NotEnoughData; low or close of another length: InvalidInputs. Continuation:
// one value of each output per new bar (empty chunk: NotEnoughData).
// min_data: p + 2, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::vortex
