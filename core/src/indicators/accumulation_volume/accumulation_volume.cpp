// The accumulation-volume family: AD, ADOSC, OBV and NVI. Warm-ups,
// whole-input runs, continuations and the batch forms; the lane kernels are
// compiled here once per lane count and shared by every batch capacity.
#include "indicators/accumulation_volume/ad.hpp"
#include "indicators/accumulation_volume/adosc.hpp"
#include "indicators/accumulation_volume/nvi.hpp"
#include "indicators/accumulation_volume/obv.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"

namespace ovira {

// ---------------------------------------------------------------- AD
namespace ad {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace ad

// ---------------------------------------------------------------- ADOSC
namespace adosc {

State State::warm_up(Inputs in, std::uint64_t s, std::uint64_t l, SeriesMut short_out, SeriesMut ad_out) {
  OVIRA_CHECK(in.size() == kInputs && s >= 1 && s < l && in[0].size() >= l - 1);
  OVIRA_CHECK(short_out.empty() || short_out.size() == l - 1 - s);
  OVIRA_CHECK(ad_out.empty() || ad_out.size() == l - 1);
  const ema::State ws = ema::State::weights(s), wl = ema::State::weights(l);
  State st;
  st.ema_state.inv_multiplier = {ws.inv_multiplier, wl.inv_multiplier};
  st.ema_state.multiplier = {ws.multiplier, wl.multiplier};
  const Series high = in[0], low = in[1], close = in[2], volume = in[3];
  double& line = st.ad_state.ad;
  auto& e = st.ema_state;
  // Bar 0 seeds both averages.
  ad::step(line, high[0], low[0], close[0], volume[0]);
  e.ema = {line, line};
  if (!ad_out.empty()) ad_out[0] = line;
  const auto end = static_cast<std::size_t>(l - 1);
  for (std::size_t t = 1; t < end; ++t) {
    ad::step(line, high[t], low[t], close[t], volume[t]);
    const double sh = ema::step(e.ema[0], e.inv_multiplier[0], e.multiplier[0], line);
    ema::step(e.ema[1], e.inv_multiplier[1], e.multiplier[1], line);
    if (!ad_out.empty()) ad_out[t] = line;
    if (t >= s && !short_out.empty()) short_out[t - static_cast<std::size_t>(s)] = sh;
  }
  return st;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace adosc

// ---------------------------------------------------------------- OBV
namespace obv {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace obv

// ---------------------------------------------------------------- NVI
namespace nvi {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace nvi

}  // namespace ovira
