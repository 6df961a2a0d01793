// The average directional family: ADX and ADXR. States, warm-ups, whole-input
// runs, continuations and the batch forms; the lane kernels are compiled here
// once per lane count and shared by every batch capacity.
#include "indicators/average_directional/adx.hpp"
#include "indicators/average_directional/adxr.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"

namespace ovira {

// ---------------------------------------------------------------- ADX
namespace adx {

State State::warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut dx_out, SeriesMut atr_out,
                     SeriesMut tr_out) {
  OVIRA_CHECK(p >= 1);
  const std::uint64_t bars = sat_sub(sat_mul(p, 2), 1);  // bars 0 .. 2p-2
  OVIRA_CHECK(bars <= high.size() && bars <= low.size() && bars <= close.size());
  OVIRA_CHECK(dx_out.empty() || dx_out.size() >= p - 1);
  OVIRA_CHECK(atr_out.empty() || atr_out.size() >= p - 1);
  OVIRA_CHECK(tr_out.empty() || tr_out.size() >= bars - 1);
  State s;
  s.dx_state = di::State::warm_up(high, low, close, p, tr_out);  // bars 0 .. p-1
  s.wilders_state = wilders::State::weights(p);
  // The DX of bar p - 1 opens the seed but is no output.
  double total = dx::value(s.dx_state.di_state.dmup, s.dx_state.di_state.dmdown);
  for (std::size_t t = static_cast<std::size_t>(p); t < bars; ++t) {
    double tr;
    s.dx_state.update(high[t], low[t], close[t], tr);
    const double d = dx::value(s.dx_state.di_state.dmup, s.dx_state.di_state.dmdown);
    if (!dx_out.empty()) dx_out[t - p] = d;
    if (!atr_out.empty()) atr_out[t - p] = s.atr();
    if (!tr_out.empty()) tr_out[t - 1] = tr;
    total = total + d;
  }
  s.wilders_state.wilders = total / static_cast<double>(p);
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace adx

// ---------------------------------------------------------------- ADXR
namespace adxr {

State State::warm_up(Series high, Series low, Series close, std::uint64_t p, SeriesMut adx_out, SeriesMut dx_out,
                     SeriesMut atr_out, SeriesMut tr_out) {
  OVIRA_CHECK(p >= 2);
  const std::uint64_t bars = sat_sub(sat_mul(p, 3), 3);  // bars 0 .. 3p-4
  OVIRA_CHECK(bars <= high.size() && bars <= low.size() && bars <= close.size());
  OVIRA_CHECK(adx_out.empty() || adx_out.size() >= p - 2);
  OVIRA_CHECK(dx_out.empty() || dx_out.size() >= 2 * p - 3);
  OVIRA_CHECK(atr_out.empty() || atr_out.size() >= 2 * p - 3);
  OVIRA_CHECK(tr_out.empty() || tr_out.size() >= bars - 1);
  State s;
  s.adx_state = adx::State::warm_up(high, low, close, p, dx_out, atr_out, tr_out);  // bars 0 .. 2p-2
  s.buffer = Buffer<double>(p - 1);
  s.buffer.push(s.adx_state.wilders_state.wilders);  // the seed, ADX of bar 2p - 2
  const std::size_t first = static_cast<std::size_t>(2 * p - 1);
  for (std::size_t t = first; t < bars; ++t) {
    double tr, dx;
    const double a = s.adx_state.update(high[t], low[t], close[t], tr, dx);
    s.buffer.push(a);
    if (!adx_out.empty()) adx_out[t - first] = a;
    if (!dx_out.empty()) dx_out[t - p] = dx;
    if (!atr_out.empty()) atr_out[t - p] = s.adx_state.atr();
    if (!tr_out.empty()) tr_out[t - 1] = tr;
  }
  return s;
}

std::string State::json_check() const {
  // Buffer's own check has seen capacity >= 1, the length of `vals` and the
  // positions.
  if (buffer.count != buffer.capacity)
    return "`buffer` holds " + std::to_string(buffer.count) + " values, expected a full ring of `capacity` " +
           std::to_string(buffer.capacity);
  if (wilders::State::weights(sat_add(buffer.capacity, 1)).multiplier != adx_state.wilders_state.multiplier)
    return "`buffer` `capacity` " + std::to_string(buffer.capacity) +
           " is not one less than the period of `adx_state`";
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace adxr

}  // namespace ovira
