#pragma once
// The descriptor of a per-bar map (BOP, AVGPRICE, MEDPRICE, TYPPRICE,
// WCPRICE): K inputs, no options, one output, one value per bar computed from
// that bar's inputs alone. Nothing is carried between bars: the state is a
// field-less record (JSON null, UnitState). The by-asset batch is a loop of
// the whole-input run (kernel of one lane, bars in pairs); there is no
// by-option form.
//
// An indicator gives its formula as `F::value(a, b, ...)`, a template over the
// value type (double or Lanes<2>) taking its K inputs in input order, and
// whether it fuses (`F::kFma`), and its state type, derived from UnitState:
//
//   struct IndicatorState : drivers::UnitState {};
//   using Desc = drivers::BarMapDesc<Formula, 4, IndicatorState>;
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "indicators/api.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/pairs.hpp"
#include "json/record.hpp"

namespace ovira::drivers {

struct UnitState {
  static constexpr json::Rules json_rules{"unit struct IndicatorState", false, json::Unknown::Skip,
                                          json::Repeat::Refuse, true};
  static constexpr auto json_fields() { return std::tuple<>(); }
};

template <class F, std::size_t K, class PublicState>
struct BarMapDesc : OptionsOf<NoParams> {
  using State = PublicState;
  using Public = PublicState;
  static constexpr std::size_t kInputs = K, kOutputs = 1, kOptionalOutputs = 0;
  static constexpr bool kLoopChecksPerRun = true;
  static constexpr bool kFma = F::kFma;

  static std::uint64_t need(const Params&) { return 1; }
  static std::uint64_t cursor(const Params&) { return 0; }
  static std::uint64_t lookback(const Params&) { return 0; }
  static State warm_up(Inputs, const Params&) { return {}; }
  static Public finish(Inputs, State&&, const Params&) { return {}; }
  static Result<Run<Public>> whole(Inputs in, Options o, Flags f) { return whole_input<BarMapDesc>(in, o, f); }

  // One lane only (the by-asset batch is a loop of whole-input runs): bars in
  // pairs.
  template <class Io>
  static void kernel(const Io& io) {
    static_assert(Io::kLanes == 1, "no lane groups");
    double* out = io.out[0][0];
    kernel_on(io, out, std::make_index_sequence<K>{});
  }

 private:
  template <class Io, std::size_t... I>
  static void kernel_on(const Io& io, double* out, std::index_sequence<I...>) {
    const double* in[K] = {io.in[I][0]...};
    if (prefetches(io.steps))
      run<true>(in, out, io.steps, std::index_sequence<I...>{});
    else
      run<false>(in, out, io.steps, std::index_sequence<I...>{});
  }
  template <bool kPrefetch, std::size_t... I>
  static void run(const double* const (&in)[K], double* out, std::size_t steps,
                               std::index_sequence<I...>) {
    in_pairs(steps, [in, out](auto v, std::size_t i) {
      using V = typename decltype(v)::type;
      if constexpr (kPrefetch && !std::is_same_v<V, double>)
        if ((i & 7) == 0) prefetch_ahead(in, i);
      store_lanes<V>(out + i, F::value(load_lanes<V>(in[I] + i)...));
    });
  }
};

}  // namespace ovira::drivers
