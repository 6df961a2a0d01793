// The Hilbert family: the homodyne discriminator (warm-up, entry points,
// by-asset batch) and the Hilbert transform. The lane kernels are compiled
// here once per lane count and shared by every batch capacity.
#include <cstddef>
#include <cstdint>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/hilbert/hilberttransform.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"

namespace ovira {

// ---------------------------------------------------------------- HOMODYNEDISCRIMINATOR
namespace homodynediscriminator {

State State::warm_up(Series values) {
  OVIRA_CHECK(values.size() >= kWarmUp);
  State s;
  for (std::size_t i = 0; i < kWarmUp; ++i) {
    auto& p = s.price_buf;
    p.push(values[i]);
    if (!p.full()) continue;
    const double k = gain(s.period);
    auto& sm = s.smooth_buf;
    sm.push(smooth_price(p.back(0), p.back(1), p.back(2), p.back(3)));
    if (!sm.full()) continue;
    auto& dt = s.detrender_buf;
    dt.push(hilbert_fir(sm.back(0), sm.back(2), sm.back(4), sm.back(6)) * k);
    if (!dt.full()) continue;
    const double q1 = hilbert_fir(dt.back(0), dt.back(2), dt.back(4), dt.back(6)) * k;
    const double i1 = dt.back(3);
    auto& iq = s.iq1_buf;
    iq.push(Pair{i1, q1});
    if (!iq.full()) continue;
    const double ji = hilbert_fir(iq.back(0)[0], iq.back(2)[0], iq.back(4)[0], iq.back(6)[0]) * k;
    const double jq = hilbert_fir(iq.back(0)[1], iq.back(2)[1], iq.back(4)[1], iq.back(6)[1]) * k;
    measure(s.i2_prev, s.q2_prev, s.re_prev, s.im_prev, s.period, s.smooth_period, i1, q1, ji, jq, LibraryAtan{});
    break;
  }
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace homodynediscriminator

// ---------------------------------------------------------------- HILBERTTRANSFORM
namespace hilberttransform {

State State::warm_up(Series x, std::uint64_t ss, std::uint64_t hp, SeriesMut roofing_out, SeriesMut highpass_out) {
  const std::uint64_t m = ss > hp ? ss : hp;
  OVIRA_CHECK(m < x.size() && x.size() - m == 7 && roofing_out.size() <= 7 && highpass_out.size() <= x.size());
  State s;
  // Bars 0 .. m - 1: the roofing filter's own warm-up (with their high-pass
  // values), then the seven bars whose roofing values fill the ring.
  s.rf_state = roofingfilter::State::warm_up(x, ss, hp, highpass_out);
  const std::size_t first = static_cast<std::size_t>(m);
  const std::size_t roofing_skip = x.size() - roofing_out.size(), highpass_skip = x.size() - highpass_out.size();
  for (std::size_t i = first; i < x.size(); ++i) {
    double h = 0.0;
    const double r = roofingfilter::step(s.rf_state, x[i], h);
    s.buffer.push(r);
    if (i >= roofing_skip) roofing_out[i - roofing_skip] = r;
    if (i >= highpass_skip) highpass_out[i - highpass_skip] = h;
  }
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace hilberttransform

}  // namespace ovira
