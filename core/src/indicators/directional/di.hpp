#pragma once
// DI, Wilder's directional indicator: the plus and minus directional-movement
// sums as percentages of the running sum of the true range.
//
// Inputs high, low, close; option period; outputs plus_di, minus_di (the
// first value for bar p); optional outputs `atr` (same bars) and `tr` (the
// first value for bar 1).
//
// di::State is a building block: DX runs on it unchanged and ADX/ADXR embed
// it. It keeps a DM state ("di_state") and an ATR state in sum mode
// ("atr_state": its `wilders` is the running SUM of the true range, about
// p times the ATR, not the average). Build it with State::warm_up, advance it
// with State::update; lane kernels move it with di::load_states /
// di::store_states and step it with SimdState::step, the same arithmetic.
// The percentages come from percent(), the optional outputs from
// SimdState::atr(); di::advance runs a whole segment for kernels whose lane
// states are DI states (DI, DX).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/directional/dm.hpp"
#include "indicators/drivers/bar_pairs.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/true_range/atr.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::di {

// Lane form of L DI states; with L = 1 (V = double) it is the scalar step.
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  atr::SimdState<L> atr_state;
  dm::SimdState<L> di_state;

  // One bar: the DM sums, then the true range (set in `tr`) into its running
  // sum, fma(sum, (p - 1) / p, tr).
  void step(const V& high, const V& low, const V& close, V& tr) {
    di_state.step(high, low);
    atr_state.step_sum(high, low, close, tr);
  }
  // The running sum of the true range.
  const V& tr_sum() const { return atr_state.wilders_state.wilders; }
  // The optional `atr` output: the sum times 1 - (p - 1) / p.
  V atr() const { return atr_state.wilders_state.inv_multiplier * atr_state.wilders_state.wilders; }
};

// The one-lane step two bars at a time (whole input, continuation): the DM
// sums as dm::TwoBars, the true ranges of the two bars as the two lanes of
// one vector, the true-range sum bar by bar. The same bits as
// SimdState<1>::step.
struct TwoBars {
  dm::TwoBars dm;
  double tr_sum, weight;  // the running sum of the true range, (p - 1) / p

  explicit TwoBars(const SimdState<1>& s)
      : dm(s.di_state), tr_sum(s.tr_sum()), weight(s.atr_state.wilders_state.multiplier) {}
  // Two bars (lane 0 the earlier): cur = (high, low, close), prev the same
  // of the bars before. Sets the DM sums after each (`up`, `down`), the
  // true-range sums (`trs`) and the true ranges (`tr`).
  OVIRA_INLINE void step(const std::array<Lanes<2>, 3>& cur, const std::array<Lanes<2>, 3>& prev, Lanes<2>& up,
                         Lanes<2>& down, Lanes<2>& trs, Lanes<2>& tr) {
    dm.step(cur[0], cur[1], prev[0], prev[1], up, down);
    tr = tr::true_range(cur[0], cur[1], prev[2]);
    const double first = fmadd(tr_sum, weight, tr.first());
    tr_sum = fmadd(first, weight, tr.second());
    trs = Lanes<2>::of(first, tr_sum);
  }
  // The sums back into the one-lane state; last = the last bar's (high,
  // low, close).
  void keep(SimdState<1>& s, const std::array<double, 3>& last) const {
    dm.keep(s.di_state, last[0], last[1]);
    s.atr_state.wilders_state.wilders = tr_sum;
    s.atr_state.tr_state.prev_close = last[2];
  }
};

// A directional percentage from k = 100 / tr_sum (one division per bar for
// both sums) and a DM sum: k * dm_sum. A zero true-range sum with a zero DM
// sum (flat bars) gives 0, a positive DM sum over a zero true-range sum +inf;
// NaN sums (a NaN price got in) give NaN.
template <class V>
inline V percent(const V& k, const V& dm_sum, const V& tr_sum) {
  const V zero = splat<V>(0.0);
  return dm::zero_where((tr_sum == zero) & (dm_sum == zero), k * dm_sum);
}

// The DI state: the DM sums and the true-range sum of one period. After the
// warm-up the true-range sum covers bars 0 .. p-1 and the DM sums the moves
// of bars 1 .. p-1. The same state serves DX.
struct State {
  dm::State di_state;
  atr::State atr_state;

  // Consumes bars 0 .. p-1; the true ranges of bars 1 .. p-1 go to
  // tr_out[0 .. p-2] when tr_out is not empty. Needs 1 <= p <= len.
  static State warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut tr_out);

  // One bar; sets the bar's true range in `tr`.
  void update(double high, double low, double close, double& tr) {
    di_state.update(high, low);
    atr_state.update_sum(high, low, close, tr);
  }

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("di_state", &State::di_state), json::field("atr_state", &State::atr_state));
  }
  // Both sums belong to one period: a text whose DM weight differs from its
  // true-range weight describes no DI state.
  std::string json_check() const {
    if (di_state.multiplier == atr_state.wilders_state.multiplier) return {};
    return "the `multiplier` of `di_state` differs from that of `atr_state` (one period for both sums)";
  }
};
using IndicatorState = State;

// Gathers up to L DI states (lanes beyond refs.size() hold 0.0).
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {atr::load_states<L>(project_states(refs, &State::atr_state)),
          dm::load_states<L>(project_states(refs, &State::di_state))};
}
// Writes back what a step changes (sums, last high, low and close).
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  atr::store_states<L>(s.atr_state, project_states(refs, &State::atr_state));
  dm::store_states<L>(s.di_state, project_states(refs, &State::di_state));
}

// One segment of a kernel whose lane states are DI states and whose kMain
// main outputs come from the sums alone: values(up, down, tr_sum) gives them
// for one bar, for lanes, or for two bars as a pair (V = double, Lanes<L>),
// as a std::array<V, kMain>. The optional outputs `atr` and `tr` are outputs
// kMain and kMain + 1, written when asked for.
template <std::size_t kMain, class Io, class Values>
inline void advance(const Io& io, Values&& values) {
  constexpr std::size_t L = Io::kLanes;
  using V = typename SimdState<L>::V;
  SimdState<L> s = load_states<L>(io.states);
  const auto high = io.fresh(0), low = io.fresh(1), close = io.fresh(2);
  const auto atr_out = io.output(kMain), tr_out = io.output(kMain + 1);
  std::array<decltype(io.output(0)), kMain> main;
  for (std::size_t m = 0; m < kMain; ++m) main[m] = io.output(m);
  std::size_t i = 0;
  if constexpr (L == 1) {
    TwoBars t(s);
    const Lanes<2> inv = Lanes<2>::splat(s.atr_state.wilders_state.inv_multiplier);
    std::array<double, 3> last{s.di_state.prev_high, s.di_state.prev_low, s.atr_state.tr_state.prev_close};
    const auto bars = [&](std::size_t j, const auto& cur, const auto& prev) OVIRA_INLINE_LAMBDA {
      Lanes<2> up, down, trs, tr;
      t.step(cur, prev, up, down, trs, tr);
      const auto v = values(up, down, trs);
      for (std::size_t m = 0; m < kMain; ++m) v[m].store(main[m].at[0] + j);
      if (atr_out.enabled()) (inv * trs).store(atr_out.at[0] + j);
      if (tr_out.enabled()) tr.store(tr_out.at[0] + j);
    };
    i = drivers::bar_pairs<3>({high.at[0], low.at[0], close.at[0]}, last, io.steps, bars);
    t.keep(s, last);
  }
  V tr;
  const auto bar = [&](std::size_t j) OVIRA_INLINE_LAMBDA {
    s.step(high[j], low[j], close[j], tr);
    const auto v = values(s.di_state.dmup, s.di_state.dmdown, s.tr_sum());
    for (std::size_t m = 0; m < kMain; ++m) main[m].put(j, v[m]);
  };
  if (!atr_out.enabled() && !tr_out.enabled()) {
    for (; i < io.steps; ++i) bar(i);
  } else {
    for (; i < io.steps; ++i) {
      bar(i);
      if (atr_out.enabled()) atr_out.put(i, s.atr());
      if (tr_out.enabled()) tr_out.put(i, tr);
    }
  }
  store_states<L>(s, io.states);
}

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 2, kOptionalOutputs = 2;

// The parts of the DI and DX descriptors that depend only on the DI state:
// options, lengths, the warm-up (`tr`, output kTr, starts at bar 1: its first
// p - 1 values come from the warm-up) and the state handed out.
template <std::size_t kTr>
struct StateDesc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = di::State;
  using Public = IndicatorState;
  static constexpr bool kFma = true;  // its step fuses products with sums

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static std::uint64_t lead(const Params& q, std::size_t m) { return m == kTr ? q.period - 1 : 0; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, lead[kTr]);
  }
  static Public finish(Inputs, State&& s, const Params&) { return s; }
};

struct Desc : StateDesc<3> {
  // 2 lanes per kernel call: the nine lane fields of 4 lanes spill.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr std::size_t kInputs = di::kInputs, kOutputs = di::kOutputs,
                               kOptionalOutputs = di::kOptionalOutputs;

  template <class Io>
  static void kernel(const Io& io) {
    advance<2>(io, [](const auto& up, const auto& down, const auto& trs) OVIRA_INLINE_LAMBDA {
      using V = std::decay_t<decltype(trs)>;
      const V k = splat<V>(100.0) / trs;
      return std::array<V, 2>{percent(k, up, trs), percent(k, down, trs)};
    });
  }
};

// Whole input: [plus_di, minus_di (len - p each), atr (len - p, flag 0),
// tr (len - 1, flag 1)] and the final state. A period below 1 or NaN:
// InvalidOptions; len <= p: NotEnoughData; low or close of another length:
// InvalidInputs. Continuation: one value of each output per new bar. Empty
// chunk: NotEnoughData. min_data: p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::di
