// RSI and CCI: states, warm-ups, whole-input runs, continuations and the
// batch forms. The lane kernels of the two descriptors are compiled here,
// once per lane count, and shared by every batch capacity.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/rsi_cci/cci.hpp"
#include "indicators/rsi_cci/rsi.hpp"

namespace ovira {

// ---------------------------------------------------------------- RSI
namespace rsi {

// Needs p >= 1 and at least p + 1 values. It seeds both averages with the plain means of the first
// p gains and losses. For example, x = {1, 3, 2} with p = 2 has differences +2 and -1, so it seeds
// gain 1 and loss 0.5, and prev_real is 2.
State State::warm_up(Series x, std::uint64_t p) {
  OVIRA_CHECK(p >= 1 && p < x.size());
  const auto q = static_cast<std::size_t>(p);
  double gains = 0.0, losses = 0.0;
  for (std::size_t i = 1; i <= q; ++i) {
    const double d = x[i] - x[i - 1];
    gains = gains + vmax(d, 0.0);
    losses = losses + vmax(-d, 0.0);
  }
  // Both lanes take the weights of the same p. Only the averages and the last input change
  // afterwards.
  const wilders::State w = wilders::State::weights(p);
  State s;
  s.wilders_state.wilders = {gains / static_cast<double>(p), losses / static_cast<double>(p)};
  s.wilders_state.multiplier = {w.multiplier, w.multiplier};
  s.wilders_state.inv_multiplier = {w.inv_multiplier, w.inv_multiplier};
  // The first update, at bar p + 1, takes its difference from x[p]. So the seed itself yields no
  // output.
  s.prev_real = x[q];
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace rsi

// ---------------------------------------------------------------- CCI
namespace cci {

// The ring gets one slot of padding for an odd capacity (p = 3 gives 4 slots). Only the first p
// slots mirror the buffer.
Stepper::Stepper(State& s)
    : ring_(s.buffer.vals.size() + s.buffer.vals.size() % 2, 0.0),
      w_(ring_.data()),
      p_(s.buffer.capacity),
      index_(s.buffer.index),
      prev_(s.buffer.prev_idx),
      run_(0),
      sum_(s.md_state.sum),
      multiplier_(s.md_state.multiplier),
      last_(0.0) {
  // These checks guard the reads through w_[prev_] and the ring positions that step uses.
  OVIRA_CHECK(p_ >= 1 && s.buffer.vals.size() == p_ && index_ < p_ && prev_ < p_);
  std::copy(s.buffer.vals.begin(), s.buffer.vals.end(), ring_.begin());
  // last_ - last_ is 0 only for a finite last_. A NaN or infinite newest price leaves run_ at 0.
  last_ = w_[prev_];
  // The run of equal finite prices ending with the newest.
  if (last_ - last_ == 0.0)
    for (run_ = 1; run_ < p_ && s.buffer.back(run_) == last_;) ++run_;
}

// Writes back only the first p ring slots, the positions and the sum. run_ and last_ are rebuilt
// by the next Stepper.
void Stepper::keep(State& s) const {
  std::copy(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(p_), s.buffer.vals.begin());
  s.buffer.index = index_;
  s.buffer.prev_idx = prev_;
  s.md_state.sum = sum_;
}

// Consumes bars 0 .. 2p-3. The first p typical prices fill the buffer and seed the sum. The rest
// are stepped, so sma_out and md_out receive p - 2 values. For example, p = 3 fills the buffer
// from bars 0..2, steps bar 3, and writes sma_out[0].
State State::warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut sma_out,
                     SeriesMut md_out, SeriesMut tp_out) {
  OVIRA_CHECK(p >= 2);
  const auto q = static_cast<std::size_t>(p);
  const std::size_t bars = 2 * q - 2;  // bars 0 .. 2p-3
  OVIRA_CHECK(bars <= high.size() && bars <= low.size() && bars <= close.size());
  OVIRA_CHECK((sma_out.empty() || sma_out.size() >= q - 2) && (md_out.empty() || md_out.size() >= q - 2) &&
              (tp_out.empty() || tp_out.size() >= bars));
  State s;
  s.buffer = Buffer<double>(p);
  double sum = 0.0;
  for (std::size_t b = 0; b < q; ++b) {
    const double tp = typical_price(high[b], low[b], close[b]);
    s.buffer.push(tp);
    sum = sum + tp;
    if (!tp_out.empty()) tp_out[b] = tp;
  }
  s.md_state = {sum, 1.0 / static_cast<double>(p), {}};
  // The Stepper is built only after the buffer holds p values, since its constructor checks that
  // the buffer is full.
  Stepper st(s);
  for (std::size_t b = q; b < bars; ++b) {
    const Bar v = st.step(typical_price(high[b], low[b], close[b]));
    if (!sma_out.empty()) sma_out[b - q] = v.sma;
    if (!md_out.empty()) md_out[b - q] = v.md;
    if (!tp_out.empty()) tp_out[b] = v.tp;
  }
  // Without keep, the stepped bars would be lost from s.
  st.keep(s);
  return s;
}

std::string State::json_check() const {
  return buffer.check_full("buffer.");
}

std::string IndicatorState::json_check() const {
  // The period is checked before the capacity, so a period below 2 reports only that.
  if (period < 2) return "`period` " + std::to_string(period) + " is below 2";
  if (state.buffer.capacity != period)
    return "`buffer.capacity` " + std::to_string(state.buffer.capacity) + " is not `period` " +
           std::to_string(period);
  return {};
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}
Result<std::vector<OutVec>> batch(IndicatorState& state, Inputs inputs, Flags optional_outputs) {
  return drivers::continue_plain<Desc>(state.state, inputs, optional_outputs);
}
// An unattainable requirement for a period that converts to 0.
std::uint64_t min_data(Options options) {
  const Desc::Params q = Desc::params(options);
  return q.period == 0 ? kCountMax : Desc::need(q);
}

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace cci

}  // namespace ovira
