#pragma once
// AROONOSC, the Aroon oscillator: aroon_up - aroon_down of AROON (the
// difference of the two rounded products), and on request the two lines as
// the optional outputs `aroon_down` (first flag) and `aroon_up` (second
// flag). The state, warm-up, step and JSON form are AROON's.
#include <cstddef>

#include "indicators/aroon/aroon.hpp"

namespace ovira::aroonosc {

using State = aroon::State;
using IndicatorState = aroon::PublicState<1>;

inline constexpr std::size_t kInputs = 2, kOptions = 1, kOutputs = 1, kOptionalOutputs = 2;

struct Desc : aroon::DescBase<Desc, IndicatorState> {
  using Public = IndicatorState;
  static constexpr std::size_t kOutputs = aroonosc::kOutputs, kOptionalOutputs = aroonosc::kOptionalOutputs;

  template <class Io>
  static void kernel(const Io& io) {
    const auto osc = io.output(0), down = io.output(1), up = io.output(2);
    const bool want_down = down.enabled(), want_up = up.enabled();
    const auto emit_all = [&](std::size_t i, const auto& d, const auto& u) {
      osc.put(i, u - d);
      if (want_down) down.put(i, d);
      if (want_up) up.put(i, u);
    };
    const auto emit_osc = [&](std::size_t i, const auto& d, const auto& u) { osc.put(i, u - d); };
    if (aroon::by_side(io)) {
      if constexpr (Io::kLanes > 1)
        if (want_down || want_up ? aroon::run_lanes(io, emit_all) : aroon::run_lanes(io, emit_osc)) return;
      for (std::size_t l = 0; l < Io::kLanes; ++l) {
        double* osc = io.out[0][l];
        double* down = io.out[1][l];
        double* up = io.out[2][l];
        const auto run = [&](auto&& emit) {
          aroon::run_lane(io.in[0][l], io.in[1][l], io.lookback[l], io.steps, *io.states[l], emit);
        };
        if (down || up)
          run([&](std::size_t i, double d, double u) {
            osc[i] = u - d;
            if (down) down[i] = d;
            if (up) up[i] = u;
          });
        else
          run([&](std::size_t i, double d, double u) { osc[i] = u - d; });
      }
      return;
    }
    if (want_down || want_up)
      aroon::step_lanes(io, emit_all);
    else
      aroon::step_lanes(io, emit_osc);
  }
};

// As AROON (aroon.hpp), with the outputs aroonosc, aroon_down, aroon_up; a
// line not asked for is an empty series in its place.
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::aroonosc
