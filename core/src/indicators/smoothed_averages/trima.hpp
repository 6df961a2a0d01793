#pragma once
// TRIMA: the triangular moving average. The window of the last p inputs is
// weighted 1, 2, 3, ..., 3, 2, 1 (weight of position j: min(j + 1, p - j)) and
// divided by the total weight c * h, where c = ceil(p/2) positions form the
// trail part (0 .. c-1) and positions h = floor(p/2) + 1 .. p-1 the lead
// part; for even p the middle position belongs to neither.
//
// The weighted sum is never recomputed. Three running sums over the p - 1
// kept inputs carry it from bar to bar: `weight_sum` (each kept input with the
// weight of its place in the next window), `lead_sum` (kept inputs at
// positions h .. p-2) and `trail_sum` (positions 0 .. c-1). Per bar, with the
// new input x, the oldest input s0 and the inputs sc and sh at positions c and
// h of the window ending with x, every operation rounded on its own (no fused
// multiply-add):
//   S = weight_sum + x;     output = multiplier * S
//   A = lead_sum + x
//   weight_sum = S + (A - trail_sum)
//   lead_sum   = A - sh
//   trail_sum  = (sc - s0) + trail_sum      (the SMA window-sum update)
// Every trail input loses one unit of weight as the window moves, every lead
// input gains one, the oldest leaves with weight 1 and the new one enters
// with weight 1.
//
// Periods 1 and 2 have no lead part and keep the same meanings of the sums:
// period 2 runs the step with A = 0 and lead_sum left as it is (sc is the new
// input), so its sums carry their rounding like every other period; period 1
// outputs each input as it is and leaves the sums at 0. No step reads an
// input outside its window. Every form (whole input, continuation, both batch
// forms, lanes of mixed periods) uses this one rule.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::trima {

// The window positions of period p >= 1.
struct Window {
  std::uint64_t trail_len;   // c = ceil(p/2)
  std::uint64_t lead_start;  // h = floor(p/2) + 1

  static constexpr Window of(std::uint64_t p) { return {p - p / 2, p / 2 + 1}; }
};

struct State {
  double weight_sum = 0.0;  // kept inputs, each times its weight in the next window
  double lead_sum = 0.0;    // kept inputs at positions h .. p-2
  double trail_sum = 0.0;   // kept inputs at positions 0 .. c-1
  double multiplier = 0.0;  // 1 / (c * h)
  json::Unit state;

  // The sums over the first min(x.size(), p - 1) inputs, oldest first, each
  // weighted product rounded before it is added; and the multiplier. p >= 1.
  static State warm_up(Series x, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("weight_sum", &State::weight_sum), json::field("lead_sum", &State::lead_sum),
                           json::field("trail_sum", &State::trail_sum), json::field("multiplier", &State::multiplier),
                           json::field("state", &State::state));
  }
};

// The public streaming state: the last p - 1 inputs, oldest first (none for
// period 1), the running sums over them and p.
struct IndicatorState {
  std::vector<double> real;
  State state;
  std::uint64_t period = 0;

  // The state after a run over x (at least p - 1 values) that ended with `core`.
  static IndicatorState make(Series x, const State& core, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("real", &IndicatorState::real), json::field("state", &IndicatorState::state),
                           json::field("period", &IndicatorState::period));
  }
  // The continuation reads the window's inputs from the kept ones: it must
  // hold exactly `period` - 1 of them, and the period must be at least 1.
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// One bar. kSmall: some lanes may have period 1 or 2; `full` marks the lanes
// of period 3 and more, `single` those of period 1 (bools for one lane,
// masks for lanes). Without kSmall every lane has period 3 or more and the
// masks are not read.
template <bool kSmall, class V, class M>
inline V step(V& weight_sum, V& lead_sum, V& trail_sum, const V& multiplier, const V& x, const V& oldest,
              const V& at_trail, const V& at_lead, const M& full, const M& single) {
  const V s = weight_sum + x;
  V lead = lead_sum + x;
  if constexpr (kSmall) lead = select(full, lead, splat<V>(0.0));
  V w = s + (lead - trail_sum);
  V l = lead - at_lead;
  V t = trail_sum;
  sma::slide(t, at_trail, oldest);
  V out = multiplier * s;
  if constexpr (kSmall) {
    w = select(single, weight_sum, w);
    l = select(full, l, lead_sum);
    t = select(single, trail_sum, t);
    out = select(single, x, out);
  }
  weight_sum = w;
  lead_sum = l;
  trail_sum = t;
  return out;
}

// The lane form of L states.
template <std::size_t L>
struct SimdState {
  lanes_t<L> weight_sum, lead_sum, trail_sum, multiplier;
};
// Refs: up to L State pointers in lane order; missing lanes are 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  return {gather_field<L>(refs, &State::weight_sum), gather_field<L>(refs, &State::lead_sum),
          gather_field<L>(refs, &State::trail_sum), gather_field<L>(refs, &State::multiplier)};
}
// The multiplier never changes.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  scatter_field<L>(s.weight_sum, refs, &State::weight_sum);
  scatter_field<L>(s.lead_sum, refs, &State::lead_sum);
  scatter_field<L>(s.trail_sum, refs, &State::trail_sum);
}

// The descriptor the generic drivers run (see drivers/descriptor.hpp). The
// warm-up consumes p - 1 inputs and output 0 belongs to bar p - 1; each lane
// view carries those p - 1 inputs again, from which the kernel reads the
// window's oldest input and its inputs at positions c and h.
struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = trima::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: wider groups spill the four sums and the four
  // window columns out of the registers and run slower per lane (measured).
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr std::size_t kInputs = trima::kInputs, kOutputs = trima::kOutputs,
                               kOptionalOutputs = trima::kOptionalOutputs;

  // p bars give one output. A period below 1 converts to 0 and sets no
  // length requirement: the batch forms test the lengths first and then
  // report such a period as InvalidOptions.
  static std::uint64_t need(const Params& q) { return q.period; }
  static std::uint64_t cursor(const Params& q) { return sat_sub(q.period, 1); }
  static std::uint64_t lookback(const Params& q) { return sat_sub(q.period, 1); }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period); }
  static Public finish(Inputs in, State&& s, const Params& q) { return IndicatorState::make(in[0], s, q.period); }

  // A lane's period is its lookback plus one, so the continuation (no
  // options at hand) and lanes of different periods share the kernel.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    using V = typename Io::V;
    SimdState<L> s = load_states<L>(io.states);
    const auto x = io.fresh(0);
    const auto oldest = io.window(0);
    auto at_trail = io.window(0), at_lead = io.window(0);
    std::array<double, L> period{};
    bool small = false;
    for (std::size_t l = 0; l < L; ++l) {
      const std::uint64_t last = io.lookback[l];  // p - 1
      const Window w = Window::of(last + 1);
      // Periods 1 and 2: positions past the window read the new input,
      // whose value the step then leaves aside.
      at_trail.at[l] += w.trail_len < last ? w.trail_len : last;
      at_lead.at[l] += w.lead_start < last ? w.lead_start : last;
      period[l] = static_cast<double>(last + 1);
      small = small || last < 2;
    }
    const auto out = io.output(0);
    if (!small) {
      const bool none = false;
      for (std::size_t i = 0; i < io.steps; ++i)
        out.put(i, step<false>(s.weight_sum, s.lead_sum, s.trail_sum, s.multiplier, x[i], oldest[i], at_trail[i],
                               at_lead[i], none, none));
    } else {
      V p;
      if constexpr (L == 1)
        p = period[0];
      else
        p = V::load(period.data());
      const auto full = p >= splat<V>(3.0), single = p == splat<V>(1.0);
      for (std::size_t i = 0; i < io.steps; ++i)
        out.put(i, step<true>(s.weight_sum, s.lead_sum, s.trail_sum, s.multiplier, x[i], oldest[i], at_trail[i],
                              at_lead[i], full, single));
    }
    store_states<L>(s, io.states);
  }
};

// The continuation slides the window through the kept inputs first.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::trima
