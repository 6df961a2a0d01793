#pragma once
// WILLR, Williams %R: each bar's close placed in the range of the last p bars,
// 0 at the highest high and 100 at the lowest low:
//   r = HH - LL;  willr = 0.0 when |r| < 2^-52, else ((HH - close) * 100) / r
// (three operations rounded one by one, no fused multiply-add). The window
// extremes are the pair of MIN / MAX building blocks (extremes::MinMax).
//
// Alignment: `willr` output k belongs to bar p + k (the first complete window,
// bars 0 .. p - 1, gives no %R); the optional outputs `min` and `max` (flags
// [min, max]) start one bar earlier, with the warm-up's window, so they hold
// one value more. p + 1 bars give the first %R.
//
// Every form takes the range's magnitude in the zero-range guard (a window
// whose highest high lies below its lowest low, which only bars with a high
// below their low can give, is divided like any other), in the lanes as in
// the whole-input run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/count.hpp"
#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/extremes/min_max.hpp"
#include "json/record.hpp"

namespace ovira::willr {

// {"min_state", "max_state"}.
using State = extremes::MinMax;

// The zero-range guard's bound, 2^-52.
inline constexpr double kTinyRange = 2.220446049250313e-16;

template <class V>
OVIRA_INLINE V percent_r(const V& hh, const V& ll, const V& close) {
  const V r = hh - ll;
  const V q = ((hh - close) * splat<V>(100.0)) / r;
  return select(vabs(r) < splat<V>(kTinyRange), splat<V>(0.0), q);
}

// {"state", "high", "low", "period"}: the pair after the last bar and the last
// `period` highs and lows (the window of that bar), held by WillrState.
struct IndicatorState {
  State state;
  std::vector<double> high;
  std::vector<double> low;
  std::uint64_t period = 0;

  static constexpr json::Rules json_rules{"struct IndicatorState", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state), json::field("high", &IndicatorState::high),
                           json::field("low", &IndicatorState::low), json::field("period", &IndicatorState::period));
  }

  // The public state of a series whose run ended with `s` ("new"): the last
  // p highs and lows.
  static IndicatorState make(const State& s, Series high, Series low, std::uint64_t p);

  // period >= 1, both windows hold `period` values, and the pair is the
  // extremes of those windows (value and age of the newest holder).
  std::string json_check() const;
  // The shape the continuation needs.
  bool usable() const noexcept;
};

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 1, kOptionalOutputs = 2;

// inputs [high, low, close]; outputs [willr], optional [min, max]. The lane
// views carry the p bars before each new bar (one more than the window's
// older part), so the kept window of the public state is the lookback.
struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = willr::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = willr::kInputs, kOutputs = willr::kOutputs,
                               kOptionalOutputs = willr::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return sat_add(q.period, 1); }
  static std::uint64_t cursor(const Params& q) { return q.period; }
  static std::uint64_t lookback(const Params& q) { return q.period; }
  // `min` and `max` begin with the warm-up's window, bar p - 1.
  static std::uint64_t lead(const Params&, std::size_t m) { return m == 0 ? 0 : 1; }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    const State s = State::warm_up(in[0], in[1], q.period);
    if (!lead[1].empty()) lead[1][0] = s.min_state.extreme;
    if (!lead[2].empty()) lead[2][0] = s.max_state.extreme;
    return s;
  }
  static Public finish(Inputs in, State&& s, const Params& q) { return Public::make(s, in[0], in[1], q.period); }
  // The continuation's kept windows: the highs and lows; the closes are read
  // only at the new bars.
  static drivers::Kept<Desc> kept(Public& st) { return {&st.state, {&st.high, &st.low, nullptr}, st.period}; }

  template <class Io>
  static void kernel(const Io& io) {
    extremes::advance_pair<1>(io, Out<Io>{io});
  }

 private:
  template <class Io>
  struct Out {
    const Io& io;
    void bar(std::size_t j, const lanes_t<Io::kLanes>& lo, const lanes_t<Io::kLanes>& hi) const {
      io.output(0).put(j, percent_r(hi, lo, io.fresh(2)[j]));
      if (io.out[1][0]) io.output(1).put(j, lo);
      if (io.out[2][0]) io.output(2).put(j, hi);
    }
    // The extremes go to `min` and `max` where those are asked for; the
    // maximum otherwise to `willr` itself, which the %R then overwrites bar
    // by bar (each value is read before its slot is written).
    double* lo_dest(std::size_t l) const { return io.out[1][l]; }
    double* hi_dest(std::size_t l) const { return io.out[2][l] ? io.out[2][l] : io.out[0][l]; }
    void run(std::size_t l, std::size_t at, std::size_t c, const double* lo, const double* hi) const {
      const double* close = io.in[2][l] + io.lookback[l] + at;
      double* w = io.out[0][l] + at;
      std::size_t i = 0;
      for (; i + 2 <= c; i += 2)
        percent_r(Lanes<2>::load(hi + i), Lanes<2>::load(lo + i), Lanes<2>::load(close + i)).store(w + i);
      for (; i < c; ++i) w[i] = percent_r(hi[i], lo[i], close[i]);
    }
  };
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::willr
