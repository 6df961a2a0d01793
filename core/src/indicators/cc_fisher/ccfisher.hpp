#pragma once
// CCFISHER, the cyber cycle Fisher transform: the cyber cycle of the prices
// (fixed or period-driven coefficients, trend_cycle.hpp), normalised by its
// slowly decaying peak, smoothed and passed through the Fisher transform:
//   r     = cycle / pk where pk > 0, else 0
//   val1  = val1 * 0.65 + r * 0.35, then held inside [-0.999, 0.999]
//           (the lower bound first; a NaN stays NaN)
//   fisher = 0.5 * ln((val1 + 1) / (1 - val1))
// Outputs `fisher` and `signal` (the previous bar's fisher, 0.0 before the
// first) and, optionally, `trendmode` (1.0 where |cycle| < pk * 0.2 and
// pk > 0), `cycle` and `peak`. The warm-up consumes bars 0 .. 55 and writes
// output 0 (bar 55), so 56 bars give the first value.
//
// The logarithm: the whole run and the continuation call std::log; every lane
// group of the batch forms uses lane_ln (common/lane_math.hpp, within 1.3e-14
// of it). By asset the lanes' homodynes also take the lane arctangent, as in
// trend mode; by option one homodyne with the library arctangent serves the
// group. Everything else is the same operations in every form.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include "common/lane_math.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/trend_mode/trend_cycle.hpp"
#include "json/record.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::ccfisher {

// val1 after a bar with the given cycle and (updated) peak.
template <class V>
OVIRA_INLINE V smooth(const V& val1, const V& cycle, const V& pk) {
  const V zero = splat<V>(0.0);
  const V r = select(pk > zero, cycle / pk, zero);
  const V v = val1 * splat<V>(0.65) + r * splat<V>(0.35);
  const V lo = select(v < splat<V>(-0.999), splat<V>(-0.999), v);
  return select(lo > splat<V>(0.999), splat<V>(0.999), lo);
}

// The Fisher transform's argument of val1.
template <class V>
OVIRA_INLINE V ratio(const V& val1) {
  return (val1 + splat<V>(1.0)) / (splat<V>(1.0) - val1);
}

// {"hd", "cc", "pk", "val1", "fish", "alpha", "is_adaptive"}.
struct State {
  homodynediscriminator::State hd;
  cybercycle::State cc;
  double pk = 0.0;           // decaying peak of |cycle|
  double val1 = 0.0;         // the smoothed normalised cycle
  double fish = 0.0;         // the last fisher value: the next bar's signal
  double alpha = 0.0;        // the option; 0 means adaptive
  bool is_adaptive = false;  // built with alpha == 0

  // The state after bars 0 .. 55 of x (at least 56 bars; alpha in [0, 1)),
  // with the values of bar 55 in element 0 of each non-empty output (fisher,
  // signal, trendmode, cycle, peak).
  static State warm_up(Series x, double alpha, std::span<const SeriesMut> out);

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("hd", &State::hd), json::field("cc", &State::cc),
                           json::field("pk", &State::pk), json::field("val1", &State::val1),
                           json::field("fish", &State::fish), json::field("alpha", &State::alpha),
                           json::field("is_adaptive", &State::is_adaptive));
  }
};
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 2, kOptionalOutputs = 3;

struct Desc : trend_cycle::CycleDesc<Desc, State> {
  static constexpr std::size_t kOutputs = ccfisher::kOutputs, kOptionalOutputs = ccfisher::kOptionalOutputs;

  // What CCFISHER derives from a bar: val1, the Fisher value and its signal,
  // and the optional trendmode, cycle and peak. The whole run and the
  // continuation leave each bar's ratio in `fisher` and take the library
  // logarithms in a second pass over it (a call inside the bar loop would
  // spill the homodyne's registers on every bar); the lanes take lane_ln in
  // the loop. The same values either way.
  template <class Io>
  struct Tail {
    static constexpr std::size_t L = Io::kLanes;
    static constexpr bool kLibraryLog = !Io::kLaneMath;
    using V = lanes_t<L>;
    V val1, fish;
    drivers::OutColumn<L> fisher_out, signal_out;
    trend_cycle::BarOutputs<L> extras;
    explicit Tail(const Io& io)
        : val1(gather_field<L>(io.states, &State::val1)),
          fish(gather_field<L>(io.states, &State::fish)),
          fisher_out(io.output(0)),
          signal_out(io.output(1)),
          extras{io.output(2), io.output(3), io.output(4)} {}
    OVIRA_INLINE void bar(std::size_t i, const V& c, const V& m, const V& pk) {
      val1 = smooth(val1, c, pk);
      if constexpr (kLibraryLog) {
        fisher_out.put(i, ratio(val1));
      } else {
        const V f = splat<V>(0.5) * lane_ln(ratio(val1));
        fisher_out.put(i, f);
        signal_out.put(i, fish);
        fish = f;
      }
      extras.put(i, c, m, pk);
    }
    void store(const Io& io) {
      if constexpr (kLibraryLog) {
        static_assert(L == 1, "the library logarithm runs in one lane");
        double* const f = fisher_out.at[0];
        double* const g = signal_out.at[0];
        for (std::size_t i = 0; i < io.steps; ++i) {
          g[i] = fish;
          fish = 0.5 * std::log(f[i]);
          f[i] = fish;
        }
      }
      scatter_field<L>(val1, io.states, &State::val1);
      scatter_field<L>(fish, io.states, &State::fish);
    }
  };
};

// inputs [real], options [alpha]; outputs [fisher, signal, trendmode
// (optional), cycle (optional), peak (optional)].
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::ccfisher
