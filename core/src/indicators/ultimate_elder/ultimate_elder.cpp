// The ultimate oscillator and the Elder ray: states, warm-ups, whole-input
// runs, continuations and both batch forms on the road train; the lane
// kernels are compiled here once per lane count and shared by every batch
// capacity.
#include <string>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/ultimate_elder/elderray.hpp"
#include "indicators/ultimate_elder/ultosc.hpp"

namespace ovira {

// ---------------------------------------------------------------- ULTOSC
namespace ultosc {

// Counts the exact zeros at the newest end of one row: it walks back from `index` over at most
// `count` filled slots and stops at the first nonzero (a NaN stops it, -0.0 counts). Example:
// capacity 4, index 1, count 4, row [0, 5, 0, 0] visits slots 0, 3, 2, 1 and gives 3.
double trailing_zeros(const MultiBuffer<double, 2>& b, std::size_t row) {
  const std::vector<double>& v = b.vals[row];
  std::uint64_t n = 0, slot = b.index;
  while (n < b.count) {
    // Slot 0 wraps to the last slot, capacity - 1.
    slot = slot == 0 ? b.capacity - 1 : slot - 1;
    if (v[static_cast<std::size_t>(slot)] != 0.0) break;
    ++n;
  }
  return static_cast<double>(n);
}

State State::warm_up(Series high, Series low, Series close, const Periods& p, SeriesMut out, SeriesMut tr_out,
                     SeriesMut bp_out) {
  OVIRA_CHECK(!close.empty() && p.short_period >= 1 && p.short_period <= p.medium_period &&
              p.medium_period <= p.long_period);
  const std::size_t n = std::min({high.size(), low.size(), close.size()});
  // Bar 0 only supplies the previous close, so at most n - 1 bars step; with fewer than
  // long_period of them, out is never written.
  const std::uint64_t last = std::min<std::uint64_t>(p.long_period, n - 1);  // bars 1 .. last
  OVIRA_CHECK(tr_out.empty() || tr_out.size() >= last);
  OVIRA_CHECK(bp_out.empty() || bp_out.size() >= last);
  OVIRA_CHECK(last < p.long_period || !out.empty());
  State s;
  s.buffer = MultiBuffer<double, 2>(p.long_period);
  s.prev_close = close[0];
  // The step reads the short and medium periods from this view, and the running values are loaded
  // from and stored back to it, so `view.state` is what the function returns.
  IndicatorState view{std::move(s), {p.short_period, p.medium_period}};
  IndicatorState* const one[1] = {&view};
  Running<double> r = load_running<double>(one);
  MultiBuffer<double, 2>& b = view.state.buffer;
  RingRows<double> ring{b.vals[0].data(), b.vals[1].data(), 0, b.capacity};
  double bp = 0.0, tr = 0.0;
  for (std::size_t i = 1; i <= last; ++i) {
    const double v = ring.step(r, p.short_period, p.medium_period, high[i], low[i], close[i], bp, tr);
    if (!tr_out.empty()) tr_out[i - 1] = tr;
    if (!bp_out.empty()) bp_out[i - 1] = bp;
    if (i == p.long_period) out[0] = v;
  }
  b.index = ring.index;
  // Fewer bars than capacity leave the ring only partly filled.
  b.count = last;
  // With no bar stepped there is no previous slot, so it is set to 0.
  b.prev_idx = last == 0 ? 0 : ring.prev_idx();
  store_running<double>(r, one);
  return std::move(view.state);
}

std::string IndicatorState::json_check() const {
  const MultiBuffer<double, 2>& b = state.buffer;
  // A restored state must have a full ring, so a state from a short warm-up fails this check.
  if (b.count != b.capacity)
    return "`count` " + std::to_string(b.count) + " is not `capacity` " + std::to_string(b.capacity);
  if (periods[0] < 1 || periods[0] > periods[1] || periods[1] > b.capacity)
    return "`periods` [" + std::to_string(periods[0]) + ", " + std::to_string(periods[1]) +
           "] do not satisfy 1 <= short <= medium <= `capacity` " + std::to_string(b.capacity);
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ultosc

// ---------------------------------------------------------------- ELDERRAY
namespace elderray {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace elderray

}  // namespace ovira
