#pragma once
// TRENDMODE, Ehlers's trend mode: a bar counts as trending (1.0) when the
// magnitude of its cyber cycle is below a fifth of the cycle's slowly
// decaying peak, else as cycling (0.0). The option alpha in (0, 1) fixes the
// cyber cycle's coefficients; alpha 0 makes them follow, bar by bar, the
// period that a homodyne discriminator measures (trend_cycle.hpp has the
// arithmetic of a bar).
//
// Input real; option alpha in [0, 1); outputs `trendmode` and, optionally,
// `cycle` (the cyber cycle) and `peak` (the peak after the bar). The warm-up
// consumes bars 0 .. 55 and writes output 0 (bar 55), so 56 bars give the
// first value.
//
// Batch forms: by asset each lane runs its own homodyne, with the lane
// arctangent (kLaneMath): in adaptive mode a lane's values can differ from the
// whole run's in the last bits, in fixed mode its outputs are the same bits.
// By option one homodyne serves the group with the library arctangent, so
// every lane gives the whole run's bits.
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/trend_mode/trend_cycle.hpp"
#include "json/record.hpp"

namespace ovira::trendmode {

// {"hd", "cc", "pk", "alpha", "is_adaptive"}.
struct State {
  homodynediscriminator::State hd;
  cybercycle::State cc;
  double pk = 0.0;           // decaying peak of |cycle|
  double alpha = 0.0;        // the option; 0 means adaptive
  bool is_adaptive = false;  // built with alpha == 0

  // The state after bars 0 .. 55 of x (at least 56 bars; alpha in [0, 1)),
  // with the values of bar 55 in element 0 of each output that is not empty
  // (trendmode, cycle, peak; trendmode always).
  static State warm_up(Series x, double alpha, std::span<const SeriesMut> out);

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("hd", &State::hd), json::field("cc", &State::cc),
                           json::field("pk", &State::pk), json::field("alpha", &State::alpha),
                           json::field("is_adaptive", &State::is_adaptive));
  }
};
// Trend mode's public state is its core state.
using IndicatorState = State;

inline constexpr std::size_t kInputs = 1, kOptions = 1, kOutputs = 1, kOptionalOutputs = 2;

struct Desc : trend_cycle::CycleDesc<Desc, State> {
  static constexpr std::size_t kOutputs = trendmode::kOutputs, kOptionalOutputs = trendmode::kOptionalOutputs;

  // What trend mode derives from a bar: the flag, the cycle, the peak.
  template <class Io>
  struct Tail {
    trend_cycle::BarOutputs<Io::kLanes> out;
    explicit Tail(const Io& io) : out{io.output(0), io.output(1), io.output(2)} {}
    OVIRA_INLINE void bar(std::size_t i, const lanes_t<Io::kLanes>& c, const lanes_t<Io::kLanes>& m,
                          const lanes_t<Io::kLanes>& pk) const {
      out.put(i, c, m, pk);
    }
    void store(const Io&) const {}
  };
};

// inputs [real], options [alpha]; outputs [trendmode, cycle (optional),
// peak (optional)].
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::trendmode
