#pragma once
// NATR, the normalized average true range: the ATR as a percentage of the
// bar's close, natr = (atr / close) * 100.
//
// Inputs high, low, close; option period; output `natr` (the first value for
// bar p); optional outputs `atr` (same bars) and `tr` (the first value for
// bar 1). NATR has no state of its own: it keeps an atr::State, so the JSON
// text of a NATR state is that of an ATR state and either restores the other.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/true_range/atr.hpp"

namespace ovira::natr {

using IndicatorState = atr::State;

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 1, kOptionalOutputs = 2;

// natr from the bar's new ATR: the division by the close first, then one
// multiplication by 100. A zero close gives an infinity (NaN when the ATR is
// 0 too); it does not touch the state.
template <class V>
inline V normalize(const V& atr, const V& close) {
  return (atr / close) * splat<V>(100.0);
}

struct Desc {
  using State = atr::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: wider groups spill the lane state and the
  // lane views out of the registers and run slower per lane.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr bool kFma = true;  // its step fuses products with sums
  using Params = atr::Desc::Params;
  static constexpr std::size_t kInputs = natr::kInputs, kOutputs = natr::kOutputs,
                               kOptionalOutputs = natr::kOptionalOutputs;

  static Params params(Options o) { return atr::Desc::params(o); }
  static bool options_ok(Options o) { return atr::Desc::options_ok(o); }
  static std::uint64_t need(const Params& q) { return atr::Desc::need(q); }
  static std::uint64_t cursor(const Params& q) { return atr::Desc::cursor(q); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Outputs natr, atr, tr: `tr` starts at bar 1, its first p - 1 values from
  // the warm-up.
  static std::uint64_t lead(const Params& q, std::size_t m) { return m == 2 ? q.period - 1 : 0; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, lead[2], false);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    atr::SimdState<L> s = atr::load_states<L>(io.states);
    const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
    const auto natr_out = io.output(0), atr_out = io.output(1), tr_out = io.output(2);
    typename atr::SimdState<L>::V tr;
    if (!atr_out.enabled() && !tr_out.enabled()) {
      std::size_t i = 0;
      if constexpr (L == 1) {
        // The averages move bar by bar; the divisions of two bars run as
        // the two lanes of one vector (one division costs as much as two).
        const double* c = close.at[0];
        for (; i + 2 <= io.steps; i += 2) {
          const double a0 = s.step(high[i], low[i], c[i], tr);
          const double a1 = s.step(high[i + 1], low[i + 1], c[i + 1], tr);
          normalize(Lanes<2>::of(a0, a1), Lanes<2>::load(c + i)).store(natr_out.at[0] + i);
        }
      }
      for (; i < io.steps; ++i) {
        const auto c = close[i];
        natr_out.put(i, normalize(s.step(high[i], low[i], c, tr), c));
      }
    } else {
      for (std::size_t i = 0; i < io.steps; ++i) {
        const auto c = close[i];
        const auto a = s.step(high[i], low[i], c, tr);
        natr_out.put(i, normalize(a, c));
        if (atr_out.enabled()) atr_out.put(i, a);
        if (tr_out.enabled()) tr_out.put(i, tr);
      }
    }
    atr::store_states<L>(s, io.states);
  }
};

// Whole input: [natr (len - p), atr (len - p, flag 0), tr (len - 1, flag 1)]
// and the final ATR state. Checks as atr::indicator.
// Continuation: one value of each output per new bar. Empty chunk: NotEnoughData.
// p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::natr
