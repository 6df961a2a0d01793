#pragma once
// HMA, the Hull moving average: for every bar the difference
//   D = 2 * WMA(h) - WMA(p),  h = p / 2 (rounded down),
// of two weighted moving averages of the input, and the output is the
// weighted moving average of the last s differences, s = floor(sqrt(p)).
// Every weighted average gives the weights 1 .. n from the oldest value of
// its window to the newest.
//
// The two input averages are embedded wma::State records advanced by
// wma::step. The average of the differences keeps its own running sums over a
// ring of the last s differences:
//   A' = weighted_sumsqrt + S * D            (S = s as float64)
//   hma = A' / weightssqrt                    (weightssqrt = (1 + S) * S * 0.5)
//   weighted_sumsqrt = A' - (sumsqrt + D)
//   sumsqrt = (sumsqrt + D) - (oldest difference still in the ring)
// Every product and sum is rounded on its own, nothing is fused, and no sum
// is ever recomputed from its window. The step is one template over the lane
// type, so the whole-input loop, the continuation and every lane of both
// batch forms perform the same operations.
//
// A period below 2 leaves the half period at 0, whose weights are 2/0: every
// output would be NaN. Such a period is refused as InvalidOptions in every
// form.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/weighted_averages/wma.hpp"
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/kernel_rings.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::hma {

// floor(sqrt(p)): p as float64, its square root, converted back with
// saturation. The length of the final average and the ring's capacity.
inline std::uint64_t sqrt_period(std::uint64_t p) { return to_count(std::sqrt(static_cast<double>(p))); }

struct State {
  Buffer<double> prev_diff;      // the last s differences; full, `index` at the oldest
  wma::State state1;             // the weighted average of the last p inputs
  wma::State state2;             // the weighted average of the last h inputs
  double weighted_sumsqrt = 0.0;  // sum of j * D over the newest s - 1 differences, j = 1 .. s - 1
  double weightssqrt = 0.0;       // (1 + S) * S * 0.5: the divisor of every output
  double periodsqrt = 0.0;        // S: the weight of the newest difference
  double sumsqrt = 0.0;           // the plain sum of the newest s - 1 differences

  // Consumes x[0] .. x[p + s - 1] (x holds at least p + s values, p >= 2):
  // the two averages over the first p and its last h bars, then s bars that
  // fill the ring without an output.
  static State warm_up(Series x, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("prev_diff", &State::prev_diff), json::field("state1", &State::state1),
                           json::field("state2", &State::state2),
                           json::field("weighted_sumsqrt", &State::weighted_sumsqrt),
                           json::field("weightssqrt", &State::weightssqrt),
                           json::field("periodsqrt", &State::periodsqrt), json::field("sumsqrt", &State::sumsqrt));
  }
};

// The public streaming state: the inner state, the last p inputs (oldest
// first), p and h.
struct IndicatorState {
  State state;
  std::vector<double> real;
  std::uint64_t period = 0;
  std::uint64_t period2 = 0;

  // The state after a run over x that ended with `core`; x holds at least p
  // values.
  static IndicatorState make(Series x, const State& core, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("real", &IndicatorState::real),
                           json::field("period", &IndicatorState::period),
                           json::field("period2", &IndicatorState::period2));
  }
  // The continuation reads the bars leaving both windows from `real` and
  // steps a ring of s differences: `real` holds exactly `period` values,
  // `period2` is half of it and at least 1, the inner periods agree, and the
  // ring is full with floor(sqrt(period)) slots.
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// The lane form of L states, without the ring (the kernel steps that).
template <std::size_t L>
struct SimdState {
  using V = lanes_t<L>;
  wma::SimdState<L> state1, state2;
  V weighted_sumsqrt, weightssqrt, periodsqrt, sumsqrt;

  // One bar: x enters both windows, x1 leaves the full one, x2 the half one.
  template <class Ring>
  V update(Ring& ring, const V& x, const V& x1, const V& x2) {
    const V v1 = state1.update(x, x1).wma;
    const V v2 = state2.update(x, x2).wma;
    const V d = (v2 + v2) - v1;
    const V a = weighted_sumsqrt + periodsqrt * d;
    ring.push(d);
    const V out = a / weightssqrt;
    const V b = sumsqrt + d;
    weighted_sumsqrt = a - b;
    sumsqrt = b - ring.oldest();
    return out;
  }
};
// Refs: up to L State pointers in lane order; missing lanes are 0.
template <std::size_t L, class Refs>
SimdState<L> load_states(const Refs& refs) {
  SimdState<L> s;
  s.state1 = wma::load_states<L>(project_states(refs, &State::state1));
  s.state2 = wma::load_states<L>(project_states(refs, &State::state2));
  s.weighted_sumsqrt = gather_field<L>(refs, &State::weighted_sumsqrt);
  s.weightssqrt = gather_field<L>(refs, &State::weightssqrt);
  s.periodsqrt = gather_field<L>(refs, &State::periodsqrt);
  s.sumsqrt = gather_field<L>(refs, &State::sumsqrt);
  return s;
}
// Only the sums change; the factors stay those of the warm-up.
template <std::size_t L, class Refs>
void store_states(const SimdState<L>& s, const Refs& refs) {
  wma::store_states<L>(s.state1, project_states(refs, &State::state1));
  wma::store_states<L>(s.state2, project_states(refs, &State::state2));
  scatter_field<L>(s.weighted_sumsqrt, refs, &State::weighted_sumsqrt);
  scatter_field<L>(s.sumsqrt, refs, &State::sumsqrt);
}

// Options [period], at least 2.
struct Params {
  std::uint64_t period = 0;
  static Params from(Options o) { return {to_count(drivers::option(o, 0))}; }
  static bool ok(Options o) { return period_ok(drivers::option(o, 0), 2.0); }
};

// The descriptor the generic drivers run. Each lane's view starts p bars
// before its next bar (lookback p): view[i] leaves the full window at step i
// and view[i + p - h] the half window.
struct Desc : drivers::WindowDesc<Desc, Params> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = hma::State;
  using Public = IndicatorState;
  // The ring of differences as the batch forms return it: by asset as the
  // asset's last kernel call left it, by option where its own pushes left
  // it.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::prev_diff>>;
  // Two lanes per kernel call: twelve lane fields and three input gathers a
  // bar; wider groups spill out of the vector registers and run slower.
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr std::size_t kInputs = hma::kInputs, kOutputs = hma::kOutputs,
                               kOptionalOutputs = hma::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(cursor(q), 1); }
  static std::uint64_t cursor(const Params& q) { return sat_add(q.period, sqrt_period(q.period)); }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period); }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    const auto x = io.fresh(0);
    const auto x1 = io.window(0);
    drivers::InColumn<L, false> x2;
    for (std::size_t l = 0; l < L; ++l) {
      const std::size_t p = io.lookback[l];
      x2.at[l] = io.in[0][l] + (p - p / 2);
    }
    const auto out = io.output(0);
    with_state_rings(io, &State::prev_diff, [&](auto& ring) {
      // Gathered here, so that the sums live in registers through the loop.
      SimdState<L> s = load_states<L>(io.states);
      for (std::size_t i = 0; i < io.steps; ++i) out.put(i, s.update(ring, x[i], x1[i], x2[i]));
      store_states<L>(s, io.states);
    });
  }
};

// Whole input: n - p - s values, the first for bar p + s. A period below 2 or
// NaN: InvalidOptions (tested first); fewer than p + s + 1 bars:
// NotEnoughData. Continuation: one value per new bar. min_data: p + s + 1
// (saturating; the period is not tested).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::hma
