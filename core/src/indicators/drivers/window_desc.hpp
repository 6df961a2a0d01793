#pragma once
// The shared half of the descriptors whose one input slides through a window
// of the last p bars (SMA, WMA, STDDEV, MD, SMA envelope, BBANDS): the period
// options, the window layout and the kernel that advances a lane state bar by
// bar.
//
// A descriptor derives from WindowDesc<Desc> (or WindowDesc<Desc,
// PeriodPositiveParams>) and declares only what is its own (and, where the
// window is not the period, `static std::uint64_t window(const Params&)`):
//
//   using State = ...;  using Public = ...;        // Public::make(x, core, p)
//   static constexpr std::size_t kInputs, kOutputs, kOptionalOutputs;
//   static State warm_up(Inputs, const Params&);
//   template <class V> static std::array<V, K> outputs(const Bar<V>&);  // K = every output
//
// next to State's lane form in State's namespace, SimdState<L> with
// load_states<L>(refs) / store_states<L>(s, refs), which the kernel finds
// through its states (a descriptor may declare its own static load<L> /
// store<L> instead). SimdState<L>::update(entering, leaving) is the per-bar
// step and `outputs` maps its result to the outputs in order (main ones, then
// optional ones). A descriptor may still declare its own kernel (MD scans the
// window).
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/count.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"

namespace ovira::drivers {

template <class Self, class P = PeriodParams>
struct WindowDesc : OptionsOf<P> {
  using Params = P;

  // The window length w: the period, unless the descriptor declares its own
  // window(q) (ZLEMA: its lag).
  static std::uint64_t window(const Params& q) { return q.period; }
  static std::uint64_t need(const Params& q) { return sat_add(Self::window(q), 1); }
  static std::uint64_t cursor(const Params& q) { return Self::window(q); }
  // The bars that leave the window are the w bars before each new one.
  static std::uint64_t lookback(const Params& q) { return Self::window(q); }
  // (A template: the descriptor's State is not complete yet where this is
  // declared.)
  template <class S>
  static auto finish(Inputs in, S&& s, const Params& q) {
    return Self::Public::make(in[0], s, Self::window(q));
  }

  // The lane form of the states: State's namespace's load_states<L> and
  // store_states<L>.
  template <std::size_t L, class Refs>
  static auto load(const Refs& r) {
    return load_states<L>(r);
  }
  template <std::size_t L, class S, class Refs>
  static void store(const S& s, const Refs& r) {
    store_states<L>(s, r);
  }

  // Each lane's window length is its lookback, so the by-asset lanes (one
  // period) and the by-option lanes (one period per option set, its factors
  // in its state) share the kernel.
  template <class Io>
  static void kernel(const Io& io) {
    static_assert(Self::kInputs == 1, "one input series sliding through the window");
    constexpr std::size_t L = Io::kLanes;
    constexpr std::size_t K = output_count<Self>;
    auto s = Self::template load<L>(io.states);
    const auto entering = io.fresh(0);
    const auto leaving = io.window(0);
    std::array<OutColumn<L>, K> out{};
    std::array<bool, K> wanted{};
    for (std::size_t m = 0; m < K; ++m) {
      out[m] = io.output(m);
      wanted[m] = out[m].enabled();
    }
    std::size_t i = 0;
    if constexpr (L > 1 && !Io::kSharedInput) {
      // By asset every lane's window has the same length, so the bar that
      // enters at step i is the one `p` places after the bar that leaves:
      // both are read through the same lane pointers, which halves the
      // pointers the loop keeps in registers (24 for 8 lanes would not fit).
      const std::size_t p = io.lookback[0];
      bool uniform = true;
      for (std::size_t l = 1; l < L; ++l) uniform = uniform && io.lookback[l] == p;
      if (uniform) {
        // Two steps at a time: each lane's two bars come in one load and
        // leave in one store (the transposes cost less than the loads and
        // stores they save). Up to 4 lanes: at 8 the four lane values of
        // the bars in flight alone fill the vector registers.
        if constexpr (L <= 4) {
          for (; i + 2 <= io.steps; i += 2) {
            typename Io::V e0, e1, l0, l1;
            leaving.pair(i + p, e0, e1);
            leaving.pair(i, l0, l1);
            const auto v0 = Self::outputs(s.update(e0, l0));
            const auto v1 = Self::outputs(s.update(e1, l1));
            put_steps(std::make_index_sequence<K>{}, out, wanted, i, v0, v1);
          }
        }
        for (; i < io.steps; ++i)
          put(std::make_index_sequence<K>{}, out, wanted, i, Self::outputs(s.update(leaving[i + p], leaving[i])));
        Self::template store<L>(s, io.states);
        return;
      }
    }
    if constexpr (L == 1 && kPairs<decltype(s)>) {
      // The same, where the state also advances two bars at once: what of a
      // bar depends on its own inputs or sums alone runs for both bars in one
      // vector, only the additions to the running sums bar by bar (and two
      // loads of two bars instead of four).
      const double* const e = entering.at[0];
      const double* const v = leaving.at[0];
      for (; i + 2 <= io.steps; i += 2)
        put_pair(std::make_index_sequence<K>{}, out, wanted, i,
                 Self::outputs(s.finish(s.advance_pair(Lanes<2>::load(e + i), Lanes<2>::load(v + i)))));
    } else if constexpr (L == 1 && kSplit<decltype(s)>) {
      // One lane, a step in two halves: the running sums move bar by bar, and
      // the rest of two consecutive bars (a square root, say, which costs as
      // much for two values as for one) runs as the two lanes of one vector,
      // stored to both bars at once. Every value gets the operations of the
      // plain step.
      for (; i + 2 <= io.steps; i += 2) {
        const auto a = s.advance(entering[i], leaving[i]);
        const auto b = s.advance(entering[i + 1], leaving[i + 1]);
        put_pair(std::make_index_sequence<K>{}, out, wanted, i, Self::outputs(s.finish(join(a, b))));
      }
    }
    for (; i < io.steps; ++i)
      put(std::make_index_sequence<K>{}, out, wanted, i, Self::outputs(s.update(entering[i], leaving[i])));
    Self::template store<L>(s, io.states);
  }

 private:
  // A lane state whose step comes in halves: advance(entering, leaving) gives
  // a bar's intermediate values, finish(x) its outputs from them, for x of one
  // lane or, through join(a, b), of two bars as two lanes.
  template <class S>
  static constexpr bool kSplit = requires(S& s, const double x) {
    s.finish(join(s.advance(x, x), s.advance(x, x)));
  };

  // A split step whose state also advances two consecutive bars given as the
  // two lanes of a pair: advance_pair(entering, leaving) (stddev, linreg).
  template <class S>
  static constexpr bool kPairs = kSplit<S> && requires(S& s, const Lanes<2>& x) { s.finish(s.advance_pair(x, x)); };

  // Main outputs are always written; optional ones only when asked for.
  template <std::size_t... m, class Out, class Wanted, class Values>
  static void put(std::index_sequence<m...>, const Out& out, const Wanted& wanted, std::size_t i, const Values& v) {
    ((m < Self::kOutputs || wanted[m] ? out[m].put(i, v[m]) : void()), ...);
  }
  // The same for steps i and i + 1 of every lane.
  template <std::size_t... m, class Out, class Wanted, class Values>
  static void put_steps(std::index_sequence<m...>, const Out& out, const Wanted& wanted, std::size_t i,
                        const Values& a, const Values& b) {
    ((m < Self::kOutputs || wanted[m] ? out[m].put_pair(i, a[m], b[m]) : void()), ...);
  }
  // The same for bars i and i + 1 of one lane, given as two lanes.
  template <std::size_t... m, class Out, class Wanted, class Values>
  static void put_pair(std::index_sequence<m...>, const Out& out, const Wanted& wanted, std::size_t i,
                       const Values& v) {
    ((m < Self::kOutputs || wanted[m] ? v[m].store(out[m].at[0] + i) : void()), ...);
  }
};

}  // namespace ovira::drivers
