#pragma once
// The per-indicator descriptor that the generic drivers run, the lane view a
// descriptor's kernel works on, and the drivers that need no road train: the
// whole-input run, the plain continuation and min_data.
//
// A descriptor D is a struct with static members only. Most derive the
// common parts from a base: OptionsOf<P> (options.hpp: Params, params,
// options_ok for the shared option sets), WindowDesc (window_desc.hpp: one
// input sliding through a window of p bars) or smoother::SmootherDesc.
//
//   using State  = ...;   // the per-series core state the kernel advances
//   using Public = ...;   // the public IndicatorState handed to the caller
//   struct Params {...};  // one option set after conversion (periods as counts)
//   static constexpr std::size_t kInputs, kOutputs, kOptionalOutputs;
//
//   static Params params(Options);          // conversion only (to_count), never fails
//   static bool options_ok(Options);        // false -> InvalidOptions (finite options only:
//                                           // the drivers refuse NaN and infinities first)
//   static std::uint64_t need(const Params&);      // bars for the first output, saturating
//   static std::uint64_t cursor(const Params&);    // bars the warm-up consumes = bar of output 0
//   static std::uint64_t lookback(const Params&);  // consumed bars each lane view carries again
//   static State warm_up(Inputs, const Params&);   // scalar warm-up over the first cursor bars
//   template <class Io> static void kernel(const Io&);  // the lane kernel, Io = LaneIo<D, L, shared>
//   static Public finish(Inputs, State&&, const Params&);  // final core state -> public state
//   static constexpr std::size_t kMaxLanes = 8;  // optional: widest kernel (1..16), default 8
//   static constexpr bool kFma = true;           // optional: the kernel uses fmadd (FMA-targeted copy)
//   static constexpr bool kLaneMath = true;      // optional: batch lanes use lane versions of
//                                                // transcendental functions (lane_math<D>())
//   static constexpr bool kOptionsFirst = true;  // optional: batch forms test the options before the
//                                                // lengths, as the whole input does (checks.hpp)
//   static constexpr bool kRefusedSetsNeedNothing = true;  // optional: an option set the option test
//                                                // refuses adds no length requirement (checks.hpp)
//   static constexpr std::uint64_t kNanStays = 1;  // optional: outputs (bit m: output m) in which a
//                                                // NaN stays to the end (quiet_nan_tails below)
//   using Rings = drivers::Rings<...>;           // optional: where the batch forms leave the
//                                                // state's rings (ring_layout.hpp); else kept
//
// Invariants the drivers check (an internal failure otherwise):
// lookback <= cursor <= need whenever need is below 2^64 - 1, so an input that
// passes the length test holds every bar the warm-up and the lanes read.
// Every output has (input length - cursor) values: output j belongs to bar
// cursor + j (unless the descriptor gives it a lead, see HasLead below).
//
// The kernel. Io::kLanes lanes advance io.steps bars. Lane l's input views
// start `io.lookback[l]` bars before its first new bar: `io.fresh(k)[i]` is the
// new bar i of input k in every lane, `io.window(k)[i]` the bar i of the view
// (for a window of lookback bars, the bar that leaves it at step i). The kernel
// gathers io.states into its lane form, advances, writes `io.output(m).put(i, v)`
// for every output (an optional output not asked for has `enabled()` false and
// must not be written), and scatters the lane form back. Per-lane option
// values are at io.params[l] (null in continuations, which therefore must not
// read them, unless the continuation passes the option values rebuilt from its
// state: continue_window's `params`). In a by-option run every lane's new bars are the same bars, so
// `fresh` broadcasts lane 0's sample (Io::kSharedInput).
//
// The same kernel with one lane (V = double) is the whole-input loop and the
// continuation, so every form performs the same operations on the same
// operands: the forms agree bit for bit by construction.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "common/count.hpp"
#include "common/cpu.hpp"
#include "common/error.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "common/validate.hpp"
#include "common/vec.hpp"
#include "indicators/api.hpp"

namespace ovira::drivers {

// Element i of L lane views as one lane value. kShared: all lanes view the
// same samples, read once and broadcast.
template <std::size_t L, bool kShared>
struct InColumn {
  std::array<const double*, L> at{};

  lanes_t<L> operator[](std::size_t i) const {
    if constexpr (L == 1) {
      return at[0][i];
    } else if constexpr (kShared) {
      return Lanes<L>::splat(at[0][i]);
    } else {
      return Lanes<L>::gather(at.data(), i);
    }
  }
  // Elements i and i + 1 (lanes): by asset fewer loads than two reads; shared,
  // the two samples broadcast.
  void pair(std::size_t i, lanes_t<L>& a, lanes_t<L>& b) const
    requires(L > 1)
  {
    if constexpr (kShared) {
      a = (*this)[i];
      b = (*this)[i + 1];
    } else {
      Lanes<L>::gather2(at.data(), i, a, b);
    }
  }
};

// Writes lane l of a lane value to element i of lane l's view.
template <std::size_t L>
struct OutColumn {
  std::array<double*, L> at{};

  bool enabled() const noexcept { return at[0] != nullptr; }
  void put(std::size_t i, const lanes_t<L>& v) const {
    if constexpr (L == 1) {
      at[0][i] = v;
    } else {
      v.scatter(at.data(), i);
    }
  }
  // Elements i and i + 1 at once (lanes): fewer stores than two puts.
  void put_pair(std::size_t i, const lanes_t<L>& a, const lanes_t<L>& b) const
    requires(L > 1)
  {
    Lanes<L>::scatter2(at.data(), i, a, b);
  }
};

template <class D>
inline constexpr std::size_t output_count = D::kOutputs + D::kOptionalOutputs;

// What one kernel call sees: L lanes, each with its state, its views and its
// option values. kLaneMath: a lane group of a batch form whose descriptor
// computes a transcendental function with a lane version of its own
// (lane_math<D>() below); false in the whole-input run and the continuation.
template <class D, std::size_t L, bool kShared, bool kLaneMathForm = false>
struct LaneIo {
  using Desc = D;
  using State = typename D::State;
  using Params = typename D::Params;
  using V = lanes_t<L>;
  static constexpr std::size_t kLanes = L;
  static constexpr bool kSharedInput = kShared && L > 1;
  static constexpr bool kLaneMath = kLaneMathForm;

  std::size_t steps = 0;
  std::array<std::array<const double*, L>, D::kInputs> in{};  // lane views, from the lookback on
  std::array<std::size_t, L> lookback{};
  std::array<std::array<double*, L>, output_count<D>> out{};  // null: output not asked for
  std::array<State*, L> states{};
  std::array<const Params*, L> params{};

  // New bar i of input k, lane by lane.
  InColumn<L, kSharedInput> fresh(std::size_t k) const {
    InColumn<L, kSharedInput> c;
    for (std::size_t l = 0; l < L; ++l) c.at[l] = in[k][l] + lookback[l];
    return c;
  }
  // Bar i of lane l's view of input k (the lookback first).
  InColumn<L, false> window(std::size_t k) const { return InColumn<L, false>{in[k]}; }
  OutColumn<L> output(std::size_t m) const { return OutColumn<L>{out[m]}; }
};

// The output vectors of one series: main outputs always, optional output m
// only when flag m is set (an empty vector otherwise).
// All of them share one block (OutVec::set).
template <class D>
std::vector<OutVec> alloc_outputs(std::size_t n, Flags flags) {
  std::array<std::size_t, output_count<D>> sizes{};
  for (std::size_t m = 0; m < output_count<D>; ++m) {
    const bool wanted = m < D::kOutputs || flag(flags, m - D::kOutputs);
    sizes[m] = wanted ? n : 0;
  }
  return OutVec::set(sizes);
}

// Writable views of a series' outputs (empty views for outputs not asked for).
template <class D>
std::array<SeriesMut, output_count<D>> output_views(std::vector<OutVec>& outs) {
  std::array<SeriesMut, output_count<D>> v{};
  for (std::size_t m = 0; m < output_count<D>; ++m) v[m] = outs[m].span();
  return v;
}

// Output pointers of a series' outputs from element `offset` on (null for
// outputs not asked for).
template <class D>
std::array<double*, output_count<D>> output_ptrs(std::vector<OutVec>& outs, std::size_t offset = 0) {
  OVIRA_CHECK(outs.size() == output_count<D>);
  std::array<double*, output_count<D>> p{};
  for (std::size_t m = 0; m < output_count<D>; ++m) {
    OVIRA_CHECK(outs[m].empty() || offset <= outs[m].size());
    p[m] = outs[m].empty() ? nullptr : outs[m].data() + offset;
  }
  return p;
}

// Optional hook for outputs that begin before bar `cursor` (a true range
// from bar 1 beside an average from bar p, say). A descriptor with
//   static std::uint64_t lead(const Params&, std::size_t m);  // <= cursor
//   static State warm_up(Inputs, const Params&, std::span<const SeriesMut> lead);
// gets output m with lead(m) more values, the first lead(m) of them written by
// its warm-up (views of every output, empty for outputs not asked for) and
// the rest by the kernel. Continuations have no lead.
template <class D>
concept HasLead = requires(const typename D::Params& q) { D::lead(q, std::size_t{0}); };

template <class D>
std::uint64_t output_lead(const typename D::Params& q, std::size_t m) {
  if constexpr (HasLead<D>) {
    return D::lead(q, m);
  } else {
    (void)q, (void)m;
    return 0;
  }
}

// The outputs of a series whose warm-up consumed its first bars, `steps` bars
// left for the kernel; one block for all of them.
template <class D>
std::vector<OutVec> alloc_series_outputs(std::size_t steps, Flags flags, const typename D::Params& q) {
  std::array<std::size_t, output_count<D>> sizes{};
  for (std::size_t m = 0; m < output_count<D>; ++m) {
    const bool wanted = m < D::kOutputs || flag(flags, m - D::kOutputs);
    sizes[m] = wanted ? steps + static_cast<std::size_t>(output_lead<D>(q, m)) : 0;
  }
  return OutVec::set(sizes);
}

// The scalar warm-up, handing a descriptor with leads the lead part of each
// output.
template <class D>
typename D::State warm_up_series(Inputs inputs, const typename D::Params& q, std::vector<OutVec>& outs) {
  if constexpr (HasLead<D>) {
    std::array<SeriesMut, output_count<D>> lead{};
    for (std::size_t m = 0; m < output_count<D>; ++m) {
      const std::uint64_t k = output_lead<D>(q, m);
      OVIRA_CHECK(outs[m].empty() || k <= outs[m].size());
      if (!outs[m].empty()) lead[m] = outs[m].span().first(static_cast<std::size_t>(k));
    }
    return D::warm_up(inputs, q, std::span<const SeriesMut>(lead));
  } else {
    (void)outs;
    return D::warm_up(inputs, q);
  }
}

// Where the kernel writes a series' outputs: after each output's lead (empty
// views / null pointers for outputs not asked for).
template <class D>
std::array<SeriesMut, output_count<D>> series_output_views(std::vector<OutVec>& outs, const typename D::Params& q) {
  std::array<SeriesMut, output_count<D>> v{};
  for (std::size_t m = 0; m < output_count<D>; ++m)
    if (!outs[m].empty()) v[m] = outs[m].span().subspan(static_cast<std::size_t>(output_lead<D>(q, m)));
  return v;
}
template <class D>
std::array<double*, output_count<D>> series_output_ptrs(std::vector<OutVec>& outs, const typename D::Params& q) {
  std::array<double*, output_count<D>> p{};
  const auto v = series_output_views<D>(outs, q);
  for (std::size_t m = 0; m < output_count<D>; ++m) p[m] = outs[m].empty() ? nullptr : v[m].data();
  return p;
}

// `name<D>()`: a descriptor's boolean `member` when it declares one, else false.
#define OVIRA_DESCRIPTOR_FLAG(name, member)    \
  template <class D>                           \
  constexpr bool name() {                      \
    if constexpr (requires { D::member; })     \
      return D::member;                        \
    else                                       \
      return false;                            \
  }

// Whether a descriptor's batch kernels use lane versions of transcendental
// functions that its requirements define with a stated tolerance (FISHER's
// logarithm): its `kLaneMath` when it declares one, else false. Such a
// descriptor's kernel sees Io::kLaneMath true in every lane group of the road
// train, one-lane groups included, so a series gets the same bits whatever
// group it runs in; the whole-input run and the continuation keep the library
// function. Without it, a one-lane group is the very kernel of the whole run.
OVIRA_DESCRIPTOR_FLAG(lane_math, kLaneMath)

// Whether a descriptor's kernel for L lanes has an FMA-targeted copy: its
// `kFma` when it declares one (kernels whose steps use fmadd), else false. A
// kernel that sets kFma for the VEX encoding alone (no fused operation) may
// limit it to groups of up to `kFmaMaxLanes` lanes, where it pays.
template <class D, std::size_t L = 1>
constexpr bool uses_fma() {
  if constexpr (requires { D::kFma; }) {
    if constexpr (requires { D::kFmaMaxLanes; })
      return D::kFma && L <= D::kFmaMaxLanes;
    else
      return D::kFma;
  } else {
    return false;
  }
}

#if OVIRA_FMA_DISPATCH
template <class D, class Io>
OVIRA_TARGET_FMA void kernel_fma(const Io& io) {
#if OVIRA_FMA_LANES_SWITCH
  // This copy runs only where the processor has the instruction: the lane
  // operations' test of it (lanes.hpp, fmadd) is known here, and the
  // optimiser drops their other path from the loops.
  if (!detail::g_fma_lanes) __builtin_unreachable();
#endif
  D::kernel(io);
}
#endif

// The outputs of a descriptor in which a NaN, once written, is followed by
// NaN only (running sums, products and recursions that a NaN never leaves;
// bit m for output m): its `kNanStays` when it declares one, else none.
template <class D>
constexpr std::uint64_t nan_stays() {
  if constexpr (requires { D::kNanStays; })
    return D::kNanStays;
  else
    return 0;
}

namespace detail {
// The run of NaN that ends o[0 .. n) as the one quiet NaN.
OVIRA_NOINLINE inline void quiet_nan_trailing(double* o, std::size_t n) {
  while (n > 0 && o[n - 1] != o[n - 1]) o[--n] = std::numeric_limits<double>::quiet_NaN();
}
}  // namespace detail

// After a kernel call, in each output of nan_stays<D>() and each lane: where
// the last value written is NaN, the NaN that end the call's values (in such
// an output, every NaN it wrote) become the one quiet NaN. Where two NaN of
// different sign meet in a sum or a product, the hardware passes on one
// operand's and the compiler orders the operands as it likes, so the one-lane
// loop, its paired and single steps and the lane kernels could give a NaN
// different signs. One test per output and lane per call, none per bar.
template <class D, class Io>
inline void quiet_nan_tails(const Io& io) {
  constexpr std::uint64_t mask = nan_stays<D>();
  if constexpr (mask != 0) {
    if (io.steps == 0) return;
    for (std::size_t m = 0; m < output_count<D>; ++m) {
      if (m >= 64 || !((mask >> m) & 1u)) continue;
      for (std::size_t l = 0; l < Io::kLanes; ++l) {
        double* o = io.out[m][l];
        if (o && o[io.steps - 1] != o[io.steps - 1]) [[unlikely]]
          detail::quiet_nan_trailing(o, io.steps);
      }
    }
  }
}

// Every kernel call goes through here: the FMA-targeted copy where the
// processor has the instruction (same bits, fewer cycles), the baseline
// otherwise; then quiet_nan_tails.
template <class D, class Io>
inline void invoke_kernel(const Io& io) {
#if OVIRA_FMA_DISPATCH
  if constexpr (uses_fma<D, Io::kLanes>()) {
    if (fma_kernels_enabled()) {
      kernel_fma<D>(io);
      quiet_nan_tails<D>(io);
      return;
    }
  }
#endif
  D::kernel(io);
  quiet_nan_tails<D>(io);
}

// Runs the one-lane kernel: `views[k]` is input k from `lookback` bars before
// the first new bar, holding lookback + steps bars; every non-null output
// pointer receives `steps` values (the caller sized the outputs).
template <class D>
void run_one(typename D::State& state, std::span<const Series> views, std::size_t lookback, std::size_t steps,
             const std::array<double*, output_count<D>>& outs, const typename D::Params* params) {
  OVIRA_CHECK(views.size() == D::kInputs);
  LaneIo<D, 1, false> io;
  io.steps = steps;
  io.lookback[0] = lookback;
  for (std::size_t k = 0; k < D::kInputs; ++k) {
    OVIRA_CHECK(views[k].size() >= lookback && views[k].size() - lookback >= steps);
    io.in[k][0] = views[k].data();
  }
  for (std::size_t m = 0; m < output_count<D>; ++m) io.out[m][0] = outs[m];
  io.states[0] = &state;
  io.params[0] = params;
  if (steps) invoke_kernel<D>(io);
}

// The part of a validated option set the drivers use, with its invariants
// checked against a series of n bars.
template <class D>
struct Layout {
  std::uint64_t cursor, lookback;
  Layout(const typename D::Params& p, std::size_t n) : cursor(D::cursor(p)), lookback(D::lookback(p)) {
    OVIRA_CHECK(lookback <= cursor && cursor <= static_cast<std::uint64_t>(n));
  }
};

// The whole-input function: option check (a non-finite option first, then the
// descriptor's options_ok), length check, scalar warm-up, then the one-lane
// kernel over the remaining bars.
template <class D>
Result<Run<typename D::Public>> whole_input(Inputs inputs, Options options, Flags flags) {
  OVIRA_CHECK(inputs.size() == D::kInputs);
  if (!options_finite(options) || !D::options_ok(options)) return IndicatorError::InvalidOptions;
  const typename D::Params params = D::params(options);
  if (Status s = validate_inputs(inputs, D::need(params)); !s) return s.error();
  const std::size_t n = inputs[0].size();
  const Layout<D> lay(params, n);
  std::vector<OutVec> outs = alloc_series_outputs<D>(n - lay.cursor, flags, params);
  typename D::State state = warm_up_series<D>(inputs, params, outs);
  std::array<Series, D::kInputs> views{};
  for (std::size_t k = 0; k < D::kInputs; ++k) views[k] = inputs[k].subspan(lay.cursor - lay.lookback);
  run_one<D>(state, views, lay.lookback, n - lay.cursor, series_output_ptrs<D>(outs, params), &params);
  return Run<typename D::Public>{std::move(outs), D::finish(inputs, std::move(state), params)};
}

// The continuation of a state that is its own public state (no kept window):
// the one-lane kernel over the chunk. An empty chunk is NotEnoughData and
// leaves the state unchanged; inputs of unequal length are InvalidInputs.
template <class D>
Result<std::vector<OutVec>> continue_plain(typename D::State& state, Inputs chunk, Flags flags) {
  OVIRA_CHECK(chunk.size() == D::kInputs);
  if (Status s = validate_inputs(chunk, 1); !s) return s.error();
  const std::size_t n = chunk[0].size();
  std::vector<OutVec> outs = alloc_outputs<D>(n, flags);
  run_one<D>(state, chunk, 0, n, output_ptrs<D>(outs), nullptr);
  return outs;
}

// Bars needed for the first output (saturating; the options are not checked).
template <class D>
std::uint64_t min_data(Options options) {
  return D::need(D::params(options));
}

// Reads option i, NaN when absent (conversion then gives 0).
inline double option(Options o, std::size_t i) noexcept {
  return i < o.size() ? o[i] : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace ovira::drivers
