#pragma once
// DPO: the detrended price oscillator, the input d bars back less the simple
// moving average of the last p inputs, d = floor(p / 2) + 1 (`dpo_period`):
//   dpo[t] = x[t - d] - SMA_p(t),   SMA_p(t) = (x[t - p + 1] + .. + x[t]) / p
// with the average itself as the optional output `sma`.
//
// DPO runs the SMA building block of sma.hpp: its state is an sma::State
// (the running window sum and 1/p), its step sma::step (the difference of the
// entering and leaving bars first, then the sum, then the rounded product
// with 1/p), so `sma` is, bit for bit, SMA's output and dpo[t] = x[t - d] -
// sma[t] exactly. No product is fused. Output k belongs to bar p + k; p + 1
// bars give the first value. For every p >= 1, 1 <= d <= p: the lagged bar
// t - d is one of the p bars before the new one, so the lane views that carry
// the leaving bars carry it too (p - d bars into the view).
//
// The public state {"state", "real", "dpo_period", "period"} keeps the last
// p inputs, as SMA's does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/lanes.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "json/record.hpp"

namespace ovira::dpo {

using State = sma::State;

// The lag d of a period p: floor(p / 2) + 1.
constexpr std::uint64_t lag(std::uint64_t p) noexcept { return p / 2 + 1; }

// {"state", "real", "dpo_period", "period"}: the public state held by
// DpoState. `real` is the last p inputs, oldest first.
struct IndicatorState {
  State state;
  std::vector<double> real;
  std::uint64_t dpo_period = 0;
  std::uint64_t period = 0;

  // The state after a run over x that ended with `core` (x holds at least p
  // values).
  static IndicatorState make(Series x, const State& core, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("real", &IndicatorState::real),
                           json::field("dpo_period", &IndicatorState::dpo_period),
                           json::field("period", &IndicatorState::period));
  }
  // The continuation pairs each new bar with the bars `period` and
  // `dpo_period` before it in the kept window: a period of at least 1, a
  // window of exactly `period` values and the lag of that period.
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 1;

// The descriptor the generic drivers run: SMA's window (period option, p
// bars of lookback), its own kernel for the lagged bar.
struct Desc : drivers::WindowDesc<Desc> {
  using State = dpo::State;
  using Public = IndicatorState;
  // 2 lanes per kernel call: each lane reads three bars of its own per step
  // (entering, leaving, lagged); wider groups spend more on gathering them
  // than they save (16 assets: 1780 M bars/s at 2 lanes, 1600 at 4, 1120
  // at 8).
  static constexpr std::size_t kMaxLanes = 2;
  static constexpr std::size_t kInputs = dpo::kInputs, kOutputs = dpo::kOutputs,
                               kOptionalOutputs = dpo::kOptionalOutputs;

  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], q.period); }

  // Each lane's view starts p bars before its new bars (its lookback, which
  // is its period in every form), so its lagged bar for step i is element
  // i + p - d of the view, and the lanes of a by-option group each read their
  // own.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    sma::SimdState<L> s = sma::load_states<L>(io.states);
    const auto entering = io.fresh(0);
    const auto leaving = io.window(0);
    drivers::InColumn<L, false> lagged;
    for (std::size_t l = 0; l < L; ++l) {
      const std::size_t p = io.lookback[l];
      lagged.at[l] = io.in[0][l] + (p - static_cast<std::size_t>(lag(p)));
    }
    const drivers::OutColumn<L> dpo = io.output(0), mean = io.output(1);
    if (mean.enabled()) {
      for (std::size_t i = 0; i < io.steps; ++i) {
        const auto m = s.update(entering[i], leaving[i]);
        dpo.put(i, lagged[i] - m);
        mean.put(i, m);
      }
    } else {
      for (std::size_t i = 0; i < io.steps; ++i) dpo.put(i, lagged[i] - s.update(entering[i], leaving[i]));
    }
    sma::store_states<L>(s, io.states);
  }
};

// inputs [real], options [period]; outputs [dpo, sma] (sma empty unless its
// flag asks for it).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::dpo
