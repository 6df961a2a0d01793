#pragma once
// STOCH, the stochastic oscillator: each bar's close placed in the range of
// the lowest low and the highest high of the last k bars (raw %K, 0 at the
// low, 100 at the high), smoothed twice by simple moving averages:
//   raw     = ((close - LL) * 100) / r,  r = HH - LL, floored at 2^-52
//   stoch_k = the mean of the last s raw values        (slow %K)
//   stoch_d = the mean of the last d stoch_k values    (%D)
// Every subtraction, product, sum and quotient is rounded by itself (no fused
// multiply-add). Options [k_period, k_slow, d_period] -> k, s, d.
//
// Alignment (S = k + s + d): the extremes are seeded over bars 0 .. k, the
// first raw %K is that of bar k + 1, stoch_k[j] belongs to bar k + s + j and
// stoch_d[j] to bar S + j. stoch_k therefore has d values more than stoch_d;
// the warm-up writes those d values. min_data is the float sum of the three
// options, converted, plus 1.
//
// Range floor: a range of 2^-52 or less (a flat window) divides by 2^-52, so
// a close above a flat window's low gives a large finite value; a range that
// is NaN (NaN highs or lows in the window) stays NaN instead of being floored
// into a number.
//
// The pieces other indicators reuse (STOCHRSI): `percent_k` (raw %K of an
// extreme pair and a value), `Smoothing` (the two running means over their
// rings, scalar and in lanes) and `smooth_warm_up`.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/ring_layout.hpp"
#include "indicators/extremes/min_max.hpp"
#include "indicators/extremes/window_extreme.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/kernel_rings.hpp"
#include "road_train/lane_states.hpp"

namespace ovira::stoch {

// The range floor, 2^-52.
inline constexpr double kTinyRange = 2.220446049250313e-16;

// Raw %K of `x` in the range [lo, hi]: ((x - lo) * 100) / r, r = hi - lo or
// 2^-52 where hi - lo is 2^-52 or less; a NaN range stays NaN.
template <class V>
OVIRA_INLINE V percent_k(const V& lo, const V& hi, const V& x) {
  const V r = hi - lo;
  const V floored = select(r <= splat<V>(kTinyRange), splat<V>(kTinyRange), r);
  return ((x - lo) * splat<V>(100.0)) / floored;
}

// The two smoothing stages of the stochastic oscillators: a running mean of
// the last s raw values (slow %K) and a running mean of the last d slow
// values (%D), each a window sum over a full ring updated as an SMA is
// (sma::step: sum + (new - old), then times 1/period). The rings are any of
// the kernel ring forms (kernel_rings.hpp).
template <class V>
struct Smoothing {
  V k_sum, d_sum, k_multiplier, d_multiplier;

  template <class RingK, class RingD>
  OVIRA_INLINE void step(RingK& prev_k, RingD& prev_d, const V& raw, V& slow, V& d) {
    slow = sma::step(k_sum, k_multiplier, raw, prev_k.oldest());
    prev_k.push(raw);
    const V old = prev_d.oldest();
    prev_d.push(slow);
    d = sma::step(d_sum, d_multiplier, slow, old);
  }
};

// The state of the two stages while their rings fill: raw values go into a
// ring of capacity s; once it is full each bar's slow %K goes into a ring of
// capacity d (nothing leaves it yet). `push` returns whether a slow %K was
// formed (written to `slow`). After s + d - 1 raw values both rings are full.
struct SmoothingWarmUp {
  Buffer<double> prev_k, prev_d;
  double k_sum = 0.0, d_sum = 0.0, k_multiplier, d_multiplier;

  SmoothingWarmUp(std::uint64_t s, std::uint64_t d)
      : prev_k(s), prev_d(d), k_multiplier(1.0 / static_cast<double>(s)), d_multiplier(1.0 / static_cast<double>(d)) {}

  bool push(double raw, double& slow) {
    k_sum = k_sum + raw;
    if (prev_k.full()) k_sum = k_sum - prev_k.oldest();
    prev_k.push(raw);
    if (!prev_k.full()) return false;
    slow = k_multiplier * k_sum;
    d_sum = d_sum + slow;
    prev_d.push(slow);
    return true;
  }
};

// {"prev_k", "prev_d", "min_state", "max_state", "k_sum", "d_sum",
// "k_multiplier", "d_multiplier"}.
struct State {
  Buffer<double> prev_k;  // the last s raw %K values (capacity s, full)
  Buffer<double> prev_d;  // the last d slow %K values (capacity d, full)
  extremes::WindowExtreme<extremes::MinCmp> min_state;  // lowest low of the last k bars
  extremes::WindowExtreme<extremes::MaxCmp> max_state;  // highest high of the last k bars
  double k_sum = 0.0;
  double d_sum = 0.0;
  double k_multiplier = 0.0;  // 1 / s
  double d_multiplier = 0.0;  // 1 / d

  // Consumes bars 0 .. k + s + d - 1 (the series hold at least that many,
  // k, s, d >= 1) and writes the slow %K of bars k + s .. k + s + d - 1 to
  // k_out[0 .. d).
  static State warm_up(Series high, Series low, Series close, std::uint64_t k, std::uint64_t s, std::uint64_t d,
                       SeriesMut k_out);

  static constexpr json::Rules json_rules{"struct State", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("prev_k", &State::prev_k), json::field("prev_d", &State::prev_d),
                           json::field("min_state", &State::min_state), json::field("max_state", &State::max_state),
                           json::field("k_sum", &State::k_sum), json::field("d_sum", &State::d_sum),
                           json::field("k_multiplier", &State::k_multiplier),
                           json::field("d_multiplier", &State::d_multiplier));
  }
  // Both rings full (the steady state the bar step relies on).
  std::string json_check() const;
};

// {"state", "high", "low", "k_period"}: the state after the last bar and the
// last k highs and lows (the window of that bar), held by StochState.
struct IndicatorState {
  State state;
  std::vector<double> high;
  std::vector<double> low;
  std::uint64_t k_period = 0;

  static constexpr json::Rules json_rules{"struct IndicatorState", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("high", &IndicatorState::high),
                           json::field("low", &IndicatorState::low),
                           json::field("k_period", &IndicatorState::k_period));
  }

  // The public state of a series whose run ended with `s` ("new").
  static IndicatorState make(const State& s, Series high, Series low, std::uint64_t k);

  // k_period >= 1, both windows hold k_period values, the extremes are those
  // of the windows, both rings full.
  std::string json_check() const;
  // The shape the continuation needs.
  bool usable() const noexcept;
};

inline constexpr std::size_t kInputs = 3, kOptions = 3, kOutputs = 2, kOptionalOutputs = 0;

// options [k_period, k_slow, d_period].
struct Params {
  std::uint64_t k = 0, s = 0, d = 0;
  std::uint64_t need = 0;  // the float sum of the options converted, plus 1

  static Params from(Options o) {
    const double a = drivers::option(o, 0), b = drivers::option(o, 1), c = drivers::option(o, 2);
    const std::uint64_t k = to_count(a), s = to_count(b), d = to_count(c);
    // For valid options never below the bars the warm-up consumes plus one
    // (a float sum of huge options can round below the sum of their counts).
    std::uint64_t need = sat_add(to_count((a + b) + c), 1);
    if (ok(o)) need = std::max(need, sat_add(sat_add(sat_add(k, s), d), 1));
    return {k, s, d, need};
  }
  // Each option at least 1; NaN fails.
  static bool ok(Options o) {
    return period_ok(drivers::option(o, 0)) && period_ok(drivers::option(o, 1)) && period_ok(drivers::option(o, 2));
  }
};

// inputs [high, low, close]; outputs [stoch_k, stoch_d]. The lane views carry
// the k bars before each new bar (one more than the window's older part), so
// the kept windows of the public state are the lookback.
struct Desc : drivers::OptionsOf<Params> {
  static constexpr std::uint64_t kNanStays = ~std::uint64_t{0};  // a NaN stays in every output
  using State = stoch::State;
  using Public = IndicatorState;
  // The rings of %K values as the batch forms return them: by asset as the
  // asset's last kernel call left them, by option where their own pushes
  // left them.
  using Rings = drivers::Rings<
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::prev_k>,
      drivers::Ring<drivers::RingLayout::LastCall, drivers::RingLayout::Kept, &State::prev_d>>;
  static constexpr std::size_t kInputs = stoch::kInputs, kOutputs = stoch::kOutputs,
                               kOptionalOutputs = stoch::kOptionalOutputs;
  // Four lanes: the extremes, the sums and the two rings of eight lanes do
  // not fit the vector registers.
  static constexpr std::size_t kMaxLanes = 4;

  static std::uint64_t need(const Params& q) { return q.need; }
  static std::uint64_t cursor(const Params& q) { return sat_add(sat_add(q.k, q.s), q.d); }
  static std::uint64_t lookback(const Params& q) { return q.k; }
  // stoch_k begins d bars before stoch_d, with the warm-up's values.
  static std::uint64_t lead(const Params& q, std::size_t m) { return m == 0 ? q.d : 0; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.k, q.s, q.d, lead[0]);
  }
  static Public finish(Inputs in, State&& s, const Params& q) { return Public::make(s, in[0], in[1], q.k); }
  // The continuation's kept windows: the highs and lows; the closes are read
  // only at the new bars.
  static drivers::Kept<Desc> kept(Public& st) { return {&st.state, {&st.high, &st.low, nullptr}, st.k_period}; }

  template <class Io>
  static void kernel(const Io& io) {
    if (extremes::pair_uses_blocks<1>(io)) {
      extremes::advance_pair_blocks<1, &State::min_state, &State::max_state>(io, BlockOut<Io>{io});
      return;
    }
    with_state_rings(io, &State::prev_k, [&](auto& prev_k) {
      with_state_rings(io, &State::prev_d, [&](auto& prev_d) {
        using V = lanes_t<Io::kLanes>;
        Smoothing<V> sm = load_smoothing<Io::kLanes>(io.states);
        extremes::advance_pair_lanes<1, &State::min_state, &State::max_state>(
            io, LaneOut<Io, std::remove_reference_t<decltype(prev_k)>, std::remove_reference_t<decltype(prev_d)>>{
                    io, prev_k, prev_d, sm});
        store_smoothing<Io::kLanes>(sm, io.states);
      });
    });
  }

  template <std::size_t L, class Refs>
  static Smoothing<lanes_t<L>> load_smoothing(const Refs& refs) {
    return {gather_field<L>(refs, &State::k_sum), gather_field<L>(refs, &State::d_sum),
            gather_field<L>(refs, &State::k_multiplier), gather_field<L>(refs, &State::d_multiplier)};
  }
  template <std::size_t L, class Refs>
  static void store_smoothing(const Smoothing<lanes_t<L>>& sm, const Refs& refs) {
    scatter_field<L>(sm.k_sum, refs, &State::k_sum);
    scatter_field<L>(sm.d_sum, refs, &State::d_sum);
  }

 private:
  // Short segments: every lane steps together.
  template <class Io, class RingK, class RingD>
  struct LaneOut {
    const Io& io;
    RingK& prev_k;
    RingD& prev_d;
    Smoothing<lanes_t<Io::kLanes>>& sm;
    void bar(std::size_t j, const lanes_t<Io::kLanes>& lo, const lanes_t<Io::kLanes>& hi) const {
      lanes_t<Io::kLanes> slow, d;
      sm.step(prev_k, prev_d, percent_k(lo, hi, io.fresh(2)[j]), slow, d);
      io.output(0).put(j, slow);
      io.output(1).put(j, d);
    }
  };
  // Long segments: the extremes of a block go to the two outputs, which the
  // lane's own smoothing then overwrites bar by bar (each value is read
  // before its slot is written).
  template <class Io>
  struct BlockOut {
    const Io& io;
    double* lo_dest(std::size_t l) const { return io.out[0][l]; }
    double* hi_dest(std::size_t l) const { return io.out[1][l]; }
    void run(std::size_t l, std::size_t at, std::size_t c, const double* lo, const double* hi) const {
      State& st = *io.states[l];
      const double* close = io.in[2][l] + io.lookback[l] + at;
      double* k_out = io.out[0][l] + at;
      double* d_out = io.out[1][l] + at;
      InPlaceRing prev_k(st.prev_k), prev_d(st.prev_d);
      Smoothing<double> sm{st.k_sum, st.d_sum, st.k_multiplier, st.d_multiplier};
      for (std::size_t i = 0; i < c; ++i) {
        double slow, d;
        sm.step(prev_k, prev_d, percent_k(lo[i], hi[i], close[i]), slow, d);
        k_out[i] = slow;
        d_out[i] = d;
      }
      prev_k.keep(st.prev_k);
      prev_d.keep(st.prev_d);
      st.k_sum = sm.k_sum;
      st.d_sum = sm.d_sum;
    }
  };
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::stoch
