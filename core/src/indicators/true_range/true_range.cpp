// The true range family: TR, ATR, NATR and TRVI. States, warm-ups,
// whole-input runs, continuations and the batch forms; the lane kernels of
// ATR, NATR and TRVI are compiled here once per lane count and shared by every
// batch capacity.
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/scalar_loop.hpp"
#include "indicators/true_range/atr.hpp"
#include "indicators/true_range/natr.hpp"
#include "indicators/true_range/tr.hpp"
#include "indicators/true_range/trvi.hpp"

namespace ovira {

// ---------------------------------------------------------------- TR
namespace tr {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

template <std::size_t N>
Result<BatchRun<State>> by_asset(std::span<const Inputs> assets, Options options, Flags optional_outputs) {
  OVIRA_CHECK(assets.size() == N);
  return drivers::by_asset_scalar_loop<Desc>(assets, options, optional_outputs);
}
template Result<BatchRun<State>> by_asset<2>(std::span<const Inputs>, Options, Flags);
template Result<BatchRun<State>> by_asset<4>(std::span<const Inputs>, Options, Flags);
template Result<BatchRun<State>> by_asset<8>(std::span<const Inputs>, Options, Flags);
template Result<BatchRun<State>> by_asset<16>(std::span<const Inputs>, Options, Flags);

}  // namespace tr

// ---------------------------------------------------------------- ATR
namespace atr {

State State::warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut tr_out, bool sum) {
  OVIRA_CHECK(p >= 1 && p <= high.size() && p <= low.size() && p <= close.size());
  OVIRA_CHECK(tr_out.empty() || tr_out.size() >= p - 1);
  State s;
  s.wilders_state = wilders::State::weights(p);
  // Bar 0 has no previous close: its true range is its own span.
  double total = high[0] - low[0];
  s.tr_state.prev_close = close[0];
  for (std::size_t i = 1; i < p; ++i) {
    const double t = s.tr_state.update(high[i], low[i], close[i]);
    if (!tr_out.empty()) tr_out[i - 1] = t;
    total = total + t;
  }
  s.wilders_state.wilders = sum ? total : total / static_cast<double>(p);
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace atr

// ---------------------------------------------------------------- NATR
namespace natr {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace natr

// ---------------------------------------------------------------- TRVI
namespace trvi {

State State::warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut tr_out,
                     SeriesMut ema_out) {
  OVIRA_CHECK(p >= 2);
  const std::uint64_t bars = sat_sub(sat_mul(p, 2), 1);  // bars 0 .. 2p-2
  OVIRA_CHECK(bars <= high.size() && bars <= low.size() && bars <= close.size());
  OVIRA_CHECK(tr_out.empty() || tr_out.size() >= bars - 1);
  OVIRA_CHECK(ema_out.empty() || ema_out.size() >= p - 2);
  State s;
  s.buffer = Buffer<double>(p);
  s.ema_state = ema::State::weights(p);
  s.ema_state.ema = high[0] - low[0];
  s.tr_state.prev_close = close[0];
  for (std::size_t j = 1; j < bars; ++j) {
    const double t = s.tr_state.update(high[j], low[j], close[j]);
    const double e = ema::step(s.ema_state.ema, s.ema_state.inv_multiplier, s.ema_state.multiplier, t);
    s.buffer.push(e);
    if (!tr_out.empty()) tr_out[j - 1] = t;
    if (!ema_out.empty() && j >= p + 1) ema_out[j - p - 1] = e;
  }
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace trvi

}  // namespace ovira
