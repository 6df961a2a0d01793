#pragma once
// BOP, balance of power: (close - open) / (high - low) bar by bar, the range
// guarded as in divisor.hpp (a bar without range, or with its high below its
// low, divides by 2^-52; a NaN range gives NaN).
//
// Inputs open, high, low, close; no options; output `bop`, one value per
// bar. Nothing is carried between bars: the state is a field-less record
// (JSON null). The by-asset batch is a loop of the whole-input run; there is
// no by-option form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/pairs.hpp"
#include "indicators/simple_momentum/divisor.hpp"
#include "json/record.hpp"

namespace ovira::bop {

struct IndicatorState {
  static constexpr json::Rules json_rules{"unit struct IndicatorState", false, json::Unknown::Skip,
                                          json::Repeat::Refuse, true};
  static constexpr auto json_fields() { return std::tuple<>(); }
};

inline constexpr std::size_t kInputs = 4, kOptions = 0, kOutputs = 1, kOptionalOutputs = 0;

// One bar: two subtractions, the guard, one division.
template <class V>
inline V balance(const V& open, const V& high, const V& low, const V& close) {
  return (close - open) / simple_momentum::floored(high - low);
}

struct Desc : drivers::OptionsOf<drivers::NoParams> {
  using State = IndicatorState;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = bop::kInputs, kOutputs = bop::kOutputs,
                               kOptionalOutputs = bop::kOptionalOutputs;
  static constexpr bool kLoopChecksPerRun = true;

  static std::uint64_t need(const Params&) { return 1; }
  static std::uint64_t cursor(const Params&) { return 0; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs, const Params&) { return {}; }
  static Public finish(Inputs, State&&, const Params&) { return {}; }
  static Result<Run<Public>> whole(Inputs in, Options o, Flags f) { return drivers::whole_input<Desc>(in, o, f); }

  // One lane only (the by-asset batch is a loop of whole-input runs): bars in
  // pairs.
  template <class Io>
  static void kernel(const Io& io) {
    static_assert(Io::kLanes == 1, "no lane groups");
    const double* open = io.in[0][0];
    const double* high = io.in[1][0];
    const double* low = io.in[2][0];
    const double* close = io.in[3][0];
    double* out = io.out[0][0];
    drivers::in_pairs(io.steps, [&](auto v, std::size_t i) {
      using V = typename decltype(v)::type;
      store_lanes<V>(out + i, balance(load_lanes<V>(open + i), load_lanes<V>(high + i), load_lanes<V>(low + i),
                                      load_lanes<V>(close + i)));
    });
  }
};

// Whole input: [bop] (n values). An empty open: NotEnoughData (whatever the
// other lengths); high, low or close of another length: InvalidInputs.
// Options and flags are not read. Continuation: the same over the new bars;
// the state is not touched. min_data: 1.
OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)

}  // namespace ovira::bop
