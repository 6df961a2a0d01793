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
//   template <std::size_t L, class Refs> static SimdState<L> load(const Refs&);
//   template <std::size_t L, class Refs> static void store(const SimdState<L>&, const Refs&);
//   template <class V> static std::array<V, K> outputs(const Bar<V>&);  // K = every output
//
// where SimdState<L>::update(entering, leaving) is the per-bar step and
// `outputs` maps its result to the outputs in order (main ones, then optional
// ones). A descriptor may still declare its own kernel (MD scans the window).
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
    for (std::size_t i = 0; i < io.steps; ++i)
      put(std::make_index_sequence<K>{}, out, wanted, i, Self::outputs(s.update(entering[i], leaving[i])));
    Self::template store<L>(s, io.states);
  }

 private:
  // Main outputs are always written; optional ones only when asked for.
  template <std::size_t... m, class Out, class Wanted, class Values>
  static void put(std::index_sequence<m...>, const Out& out, const Wanted& wanted, std::size_t i, const Values& v) {
    ((m < Self::kOutputs || wanted[m] ? out[m].put(i, v[m]) : void()), ...);
  }
};

}  // namespace ovira::drivers
