#pragma once
// CCI, the commodity channel index: how far the typical price stands from
// its mean over the last p bars, in units of 0.015 times the mean absolute
// deviation.
//
// Inputs high, low, close; option period; output `cci` (the first value for
// bar 2p - 2); optional outputs `sma` and `md` (the first values for bar p)
// and `typprice` (from bar 0).
//
// Per bar, every product and sum rounded on its own:
//   tp   = ((high + low) + close) * 0.3333333333333333
//   the ring of the last p typical prices takes tp; the SMA window sum
//   (sma::step) gives sma = sum * (1/p)
//   md   = (the deviation total of the ring in storage order, md::deviation_total) * (1/p)
//   cci  = (tp - sma) / (md * 0.015), and +0 where md is zero
// A flat window (every typical price in the ring equal and finite) has the
// mean tp, deviation 0 and cci 0 exactly: its outputs are those, and the
// running sum is re-based to p * tp (a correctly rounded product, the exact
// total rounded once), so rounding residue of the running sum neither shows
// as a CCI of +-66.67 nor outlives the flat stretch. A NaN sum stays NaN. The
// run of equal prices is counted back from the ring at the start of every
// kernel call, so the state keeps no count and every form agrees.
//
// The period must be at least 2: a window of one bar is always flat, its
// deviation zero on every bar.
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
#include "indicators/dispersion/md.hpp"
#include "indicators/drivers/batch_forms.hpp"
#include "indicators/drivers/descriptor.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/moving_averages/sma.hpp"
#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"

namespace ovira::cci {

// The float64 nearest to 1/3 (a product, not a division by 3).
inline constexpr double kThird = 0.3333333333333333;
inline constexpr double kScale = 0.015;

inline double typical_price(double high, double low, double close) { return ((high + low) + close) * kThird; }

struct State {
  Buffer<double> buffer;  // the last p typical prices; full
  sma::State md_state;    // their running sum and 1/p

  // Consumes bars 0 .. 2p-3 (p >= 2, at least 2p - 2 bars): pushes the
  // typical prices of bars 0 .. p-1 (their sum from +0.0 in order), then steps
  // bars p .. 2p-3. sma_out and md_out (when not empty) receive the values of
  // bars p .. 2p-3, tp_out the typical prices of bars 0 .. 2p-3, each from
  // its element 0.
  static State warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut sma_out,
                       SeriesMut md_out, SeriesMut tp_out);

  static constexpr json::Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("buffer", &State::buffer), json::field("md_state", &State::md_state));
  }
  // The step pushes into a full ring whose newest value sits before `index`.
  std::string json_check() const;
};

// The public state: the core state and the period.
struct IndicatorState {
  State state;
  std::uint64_t period = 0;

  static constexpr json::Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("state", &IndicatorState::state),
                           json::field("period", &IndicatorState::period));
  }
  // A period of at least 2 whose ring holds `period` values.
  std::string json_check() const;
};

// The values of one bar, in output order.
struct Bar {
  double cci, sma, md, tp;
};

// The step over a full ring, its fields held in locals for a run of bars.
class Stepper {
 public:
  explicit Stepper(State& s);
  // Pushes tp and returns the bar's values.
  OVIRA_INLINE Bar step(double tp) {
    const double old = w_[index_];
    put(tp);
    prev_ = index_;
    index_ = index_ + 1 == p_ ? 0 : index_ + 1;
    const double mean = sma::step(sum_, multiplier_, tp, old);
    if (tp - tp != 0.0)
      run_ = 0;  // NaN or infinite: never flat
    else if (tp == last_)
      run_ = run_ < p_ ? run_ + 1 : p_;
    else
      run_ = 1;
    last_ = tp;
    if (run_ == p_ && sum_ == sum_) {
      sum_ = static_cast<double>(p_) * tp;
      return {0.0, tp, 0.0, tp};
    }
    const double md = md::deviation_total(w_, static_cast<std::size_t>(p_), mean) * multiplier_;
    const double cci = md == 0.0 ? 0.0 : (tp - mean) / (md * kScale);
    return {cci, mean, md, tp};
  }
  // Writes the ring, its position and the sum back.
  void keep(State& s) const;

 private:
  // Writes tp to its slot as a 16-byte store of the slot's aligned pair: the
  // scan that follows loads that pair as one vector, which the processor
  // then forwards from the store instead of waiting for it to retire.
  OVIRA_INLINE void put(double tp) {
    using P = Lanes<2>;
    double* pair = w_ + (index_ & ~std::uint64_t{1});
    alignas(16) static constexpr double kLane[2] = {0.0, 1.0};
    select(P::load(kLane) == P::splat(static_cast<double>(index_ & 1)), P::splat(tp), P::load(pair)).store(pair);
  }

  std::vector<double> ring_;  // the ring, padded to whole pairs
  double* w_;
  std::uint64_t p_, index_, prev_, run_;
  double sum_, multiplier_, last_;
};

inline constexpr std::size_t kInputs = 3, kOptions = 1, kOutputs = 1, kOptionalOutputs = 3;

struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using State = cci::State;
  using Public = IndicatorState;
  // One lane per kernel call: the deviation scan dominates and runs over each
  // lane's own ring in its storage order. For that reason the batch forms
  // leave the ring where its pushes left it (no Rings): a rotated ring would
  // sum its deviations in another order and continue with other bits.
  static constexpr std::size_t kMaxLanes = 1;
  static constexpr std::size_t kInputs = cci::kInputs, kOutputs = cci::kOutputs,
                               kOptionalOutputs = cci::kOptionalOutputs;

  // At least 2 (see the file comment); NaN fails.
  static bool options_ok(Options o) { return period_ok(drivers::option(o, 0), 2.0); }
  // 2p - 1 bars give the first value (bar 2p - 2); no requirement for p = 0.
  static std::uint64_t need(const Params& q) {
    return q.period == 0 ? 0 : sat_add(sat_mul(q.period - 1, 2), 1);
  }
  static std::uint64_t cursor(const Params& q) { return sat_mul(sat_sub(q.period, 1), 2); }
  static std::uint64_t lookback(const Params&) { return 0; }
  // Outputs cci, sma, md, typprice: sma and md start at bar p, typprice at
  // bar 0, so the warm-up writes their first p - 2 and 2p - 2 values.
  static std::uint64_t lead(const Params& q, std::size_t m) {
    return m == 3 ? cursor(q) : m == 0 ? 0 : sat_sub(q.period, 2);
  }
  static State warm_up(Inputs in, const Params& q, std::span<const SeriesMut> lead) {
    return State::warm_up(in[0], in[1], in[2], q.period, lead[1], lead[2], lead[3]);
  }
  static Public finish(Inputs, State&& s, const Params& q) { return {std::move(s), q.period}; }

  template <class Io>
  static void kernel(const Io& io) {
    static_assert(Io::kLanes == 1, "one lane per kernel call");
    State& st = *io.states[0];
    Stepper s(st);
    const double* high = io.in[0][0] + io.lookback[0];
    const double* low = io.in[1][0] + io.lookback[0];
    const double* close = io.in[2][0] + io.lookback[0];
    double* cci_out = io.out[0][0];
    double* const opt[3] = {io.out[1][0], io.out[2][0], io.out[3][0]};
    if (opt[0] || opt[1] || opt[2]) {
      for (std::size_t i = 0; i < io.steps; ++i) {
        const Bar b = s.step(typical_price(high[i], low[i], close[i]));
        cci_out[i] = b.cci;
        if (opt[0]) opt[0][i] = b.sma;
        if (opt[1]) opt[1][i] = b.md;
        if (opt[2]) opt[2][i] = b.tp;
      }
    } else {
      for (std::size_t i = 0; i < io.steps; ++i) cci_out[i] = s.step(typical_price(high[i], low[i], close[i])).cci;
    }
    s.keep(st);
  }
};

// Whole input: [cci (len - 2p + 2), sma (len - p, flag 0), md (len - p, flag
// 1), typprice (len, flag 2)] and the final state. A period below 2 or NaN:
// InvalidOptions; high shorter than 2p - 1: NotEnoughData; low or close of
// another length: InvalidInputs.
// Continuation: one value of each output per new bar. Empty chunk:
// NotEnoughData; chunks of unequal length: InvalidInputs.
// min_data: 2p - 1, saturating (2^64 - 1 for a period that converts to 0).
OVIRA_INDICATOR_DECLARE(IndicatorState)

}  // namespace ovira::cci
