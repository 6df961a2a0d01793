#pragma once
// The Donchian channel: for each bar, the lowest low (`lower`) and the highest
// high (`upper`) of the last p bars and the point halfway between them
// (`middle` = (lower + upper) * 0.5, the sum first). Output k belongs to bar
// p - 1 + k, so p bars give the first value. The window extremes are the pair
// of MIN / MAX building blocks (extremes::MinMax).
//
// `middle` never overflows for finite bands: where the sum of two finite
// bands is infinite, the middle is formed from their halves instead
// (lower * 0.5 + upper * 0.5, the exact midpoint rounded once at that size).
// Everywhere else it is the sum times 0.5 (halving first would lose the last
// bit of subnormal bands).
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/lanes.hpp"
#include "common/series.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/extremes/min_max.hpp"
#include "json/record.hpp"

namespace ovira::donchianchannel {

// {"min_state", "max_state"}: the same pair as WILLR's.
using State = extremes::MinMax;

template <class V>
OVIRA_INLINE V midpoint(const V& lower, const V& upper) {
  const V m = (lower + upper) * splat<V>(0.5);
  const V halves = lower * splat<V>(0.5) + upper * splat<V>(0.5);
  return select(vabs(m) == splat<V>(std::numeric_limits<double>::infinity()), halves, m);
}

// {"high", "low", "state", "periods"}: the last p - 1 highs and lows, the pair
// after the last bar, and [p, p - 1]; held by DonchianChannelState.
struct IndicatorState {
  std::vector<double> high;
  std::vector<double> low;
  State state;
  std::tuple<std::uint64_t, std::uint64_t> periods{1, 0};

  static constexpr json::Rules json_rules{"struct IndicatorState", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("high", &IndicatorState::high), json::field("low", &IndicatorState::low),
                           json::field("state", &IndicatorState::state),
                           json::field("periods", &IndicatorState::periods));
  }

  std::uint64_t period() const noexcept { return std::get<0>(periods); }
  std::uint64_t kept() const noexcept { return std::get<1>(periods); }

  // The public state of a series whose run ended with `s` ("new"): the last
  // `keep` highs and lows.
  static IndicatorState make(const State& s, Series high, Series low, std::uint64_t period, std::uint64_t keep);

  // periods = [p, p - 1] with p >= 1, both kept series hold p - 1 values, and
  // the pair agrees with them (trails within the window).
  std::string json_check() const;
  // The shape the continuation needs.
  bool usable() const noexcept;
};

inline constexpr std::size_t kInputs = 2, kOptions = 1, kOutputs = 3, kOptionalOutputs = 0;

// inputs [high, low]; outputs [lower, middle, upper].
struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = donchianchannel::State;
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = donchianchannel::kInputs, kOutputs = donchianchannel::kOutputs,
                               kOptionalOutputs = donchianchannel::kOptionalOutputs;

  static std::uint64_t need(const Params& q) { return q.period; }
  static std::uint64_t cursor(const Params& q) { return q.period - 1; }
  static std::uint64_t lookback(const Params& q) { return q.period - 1; }
  static State warm_up(Inputs in, const Params& q) { return State::warm_up(in[0], in[1], q.period - 1); }
  static Public finish(Inputs in, State&& s, const Params& q) {
    return Public::make(s, in[0], in[1], q.period, q.period - 1);
  }
  // The continuation's kept windows.
  static drivers::Kept<Desc> kept(Public& st) { return {&st.state, {&st.high, &st.low}, st.kept()}; }

  template <class Io>
  static void kernel(const Io& io) {
    extremes::advance_pair<0>(io, Out<Io>{io});
  }

 private:
  template <class Io>
  struct Out {
    const Io& io;
    void bar(std::size_t j, const lanes_t<Io::kLanes>& lo, const lanes_t<Io::kLanes>& hi) const {
      io.output(0).put(j, lo);
      io.output(1).put(j, midpoint(lo, hi));
      io.output(2).put(j, hi);
    }
    double* lo_dest(std::size_t l) const { return io.out[0][l]; }
    double* hi_dest(std::size_t l) const { return io.out[2][l]; }
    void run(std::size_t l, std::size_t at, std::size_t c, const double* lo, const double* hi) const {
      double* middle = io.out[1][l] + at;
      std::size_t i = 0;
      for (; i + 2 <= c; i += 2) midpoint(Lanes<2>::load(lo + i), Lanes<2>::load(hi + i)).store(middle + i);
      for (; i < c; ++i) middle[i] = midpoint(lo[i], hi[i]);
    }
  };
};

OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::donchianchannel
