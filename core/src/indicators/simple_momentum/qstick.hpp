#pragma once
// QSTICK: the simple moving average of the bar body close - open over p bars.
//
// Inputs open, close; option period; output `qstick` (n - p values, the first
// for bar p: the mean body of bars 1 .. p; the first full window is not
// output). The average is an embedded SMA state (sma::State, its running sum
// advanced by sma::step with the body entering and the body leaving); the
// public state keeps the last p opens and closes for the bodies that leave
// the window after a continuation starts. Both batch forms are loops of the
// whole-input run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "json/record.hpp"

namespace ovira::qstick {

struct IndicatorState {
  std::vector<double> open;   // the last p opens, oldest first
  std::vector<double> close;  // the last p closes, oldest first
  sma::State state;           // sum of the last p bodies, multiplier 1/p
  std::uint64_t period = 0;

  static IndicatorState make(Series open, Series close, const sma::State& core, std::uint64_t p);

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("open", &IndicatorState::open), json::field("close", &IndicatorState::close),
                           json::field("state", &IndicatorState::state),
                           json::field("period", &IndicatorState::period));
  }
  // Both windows hold exactly `period` values; a period is at least 1.
  std::string json_check() const;
};

inline constexpr std::size_t kInputs = 2, kOptions = 1, kOutputs = 1, kOptionalOutputs = 0;

// The body of a bar.
template <class V>
inline V body(const V& open, const V& close) {
  return close - open;
}

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = sma::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = qstick::kInputs, kOutputs = qstick::kOutputs,
                               kOptionalOutputs = qstick::kOptionalOutputs;
  static constexpr bool kLoopChecksPerRun = true;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  // The bodies that leave the window are the p bars before each new one.
  static std::uint64_t lookback(const Params& q) { return q.period; }
  // The bodies of bars 0 .. p-1 added left to right from +0.0, and 1/p.
  static State warm_up(Inputs in, const Params& q);
  static Public finish(Inputs in, State&& s, const Params& q) { return Public::make(in[0], in[1], s, q.period); }
  static drivers::Kept<Desc> kept(Public& st) { return {&st.state, {&st.open, &st.close}, st.period}; }
  static Result<Run<Public>> whole(Inputs in, Options o, Flags f) { return drivers::whole_input<Desc>(in, o, f); }

  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t L = Io::kLanes;
    sma::SimdState<L> s = sma::load_states<L>(io.states);
    const auto open = io.fresh(0), close = io.fresh(1);
    const auto open_left = io.window(0), close_left = io.window(1);
    const auto out = io.output(0);
    for (std::size_t i = 0; i < io.steps; ++i)
      out.put(i, s.update(body(open[i], close[i]), body(open_left[i], close_left[i])));
    sma::store_states<L>(s, io.states);
  }
};

// Whole input: [qstick] and the state. A period below 1 (or not finite):
// InvalidOptions; open of p values or fewer: NotEnoughData; close of another
// length: InvalidInputs. Continuation: one value per new bar (empty open:
// NotEnoughData, unequal lengths: InvalidInputs). min_data: p + 1, saturating.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::qstick
