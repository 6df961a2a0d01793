#pragma once
// The "value p bars ago" building block of MOM, ROC and ROCR: each of their
// outputs is a function of a bar and the bar p before it, and nothing else.
//
// They keep no running state. Their public state is the window of the last p
// inputs (lag::Window), which a continuation needs for the lagged values of
// its first p new bars; their kernel reads the lagged value from the lookback
// part of its input view (the window base of drivers/window_desc.hpp with
// lookback p), so the whole-input run, the continuation and every lane read
// the same two operands for a bar. An indicator gives only its per-bar
// formula, `outputs(Lagged<V>)`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/pairs.hpp"
#include "indicators/drivers/window_desc.hpp"
#include "json/record.hpp"

namespace ovira::lag {

// The last p inputs, oldest first, and p. The JSON form
// {"real":[...],"period":p} is shared by MOM, ROC and ROCR.
struct Window {
  std::vector<double> real;
  std::uint64_t period = 0;

  // The window of a run over x (at least p values) with period p.
  static Window make(Series x, std::uint64_t p);
  static Window make(Series x, const Window&, std::uint64_t p) { return make(x, p); }

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("real", &Window::real), json::field("period", &Window::period));
  }
  // The continuation pairs new bar j with bar j of (window ++ chunk): the
  // window must hold exactly `period` values, and a period is at least 1.
  std::string json_check() const;
};

// A bar and the bar p before it, in any lane width.
template <class V>
struct Lagged {
  V now, then;
};

// The descriptor base: one input, period options and the window layout of
// drivers/window_desc.hpp (lookback p), output(s) from Self::outputs(Lagged<V>).
// The per-series state the drivers carry is the public window itself (empty
// until the run has finished; the kernel never reads it).
template <class Self>
struct Desc : drivers::WindowDesc<Self> {
  using Params = typename drivers::WindowDesc<Self>::Params;
  using State = Window;
  using Public = Window;

  static State warm_up(Inputs, const Params&) { return {}; }
  // The continuation keeps the one input window.
  static drivers::Kept<Self> kept(Public& st) { return {&st, {&st.real}, st.period}; }
  static Result<Run<Public>> whole(Inputs in, Options o, Flags f) { return drivers::whole_input<Self>(in, o, f); }

  // Bars depend neither on each other nor on a state, so every lane of a
  // group (and the one lane of the whole-input run and the continuation) runs
  // the same loop over its own view, two neighbouring bars per 2-lane vector:
  // the operations of each bar are those of every other form, and no lane
  // values are gathered or scattered. The loop holds its pointers by value
  // (a vector store may alias anything, so read through `io` they were
  // reloaded every pair), and without the optional outputs it stores the
  // main ones only: ROC's loop then waits on its division alone.
  template <class Io>
  static void kernel(const Io& io) {
    constexpr std::size_t K = drivers::output_count<Self>;
    for (std::size_t l = 0; l < Io::kLanes; ++l) {
      const double* then = io.in[0][l];
      const double* now = then + io.lookback[l];
      std::array<double*, K> out{};
      bool optional = false;
      for (std::size_t m = 0; m < K; ++m) {
        out[m] = io.out[m][l];
        optional = optional || (m >= Self::kOutputs && out[m] != nullptr);
      }
      if (optional)
        run<true>(now, then, out, io.steps);
      else
        run<false>(now, then, out, io.steps);
    }
  }

 private:
  template <bool kOptional, std::size_t K>
  OVIRA_INLINE static void run(const double* now, const double* then, const std::array<double*, K>& out,
                               std::size_t steps) {
    drivers::in_pairs(steps, [now, then, out](auto v, std::size_t i) {
      using V = typename decltype(v)::type;
      const auto o = Self::outputs(Lagged<V>{load_lanes<V>(now + i), load_lanes<V>(then + i)});
      for (std::size_t m = 0; m < K; ++m)
        if (m < Self::kOutputs || (kOptional && out[m])) store_lanes<V>(out[m] + i, o[m]);
    });
  }
};

}  // namespace ovira::lag
