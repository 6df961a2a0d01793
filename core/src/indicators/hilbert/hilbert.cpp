// The Hilbert family: the homodyne discriminator (warm-up, state checks,
// entry points, by-asset batch) and the Hilbert transform. The lane kernels
// are compiled here once per lane count and shared by every batch capacity.
#include <cstddef>
#include <cstdint>
#include <string>

#include "indicators/drivers/by_asset.hpp"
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

namespace {
std::string full_ring(const char* name, std::uint64_t count, std::size_t capacity) {
  if (count == capacity) return {};
  return std::string("`") + name + ".count` " + std::to_string(count) + " is not " + std::to_string(capacity) +
         " (the ring must be full)";
}
}  // namespace

std::string State::json_check() const {
  // Positions and lengths are the rings' own checks.
  for (const std::string& p : {full_ring("price_buf", price_buf.count, 4), full_ring("smooth_buf", smooth_buf.count, 7),
                               full_ring("detrender_buf", detrender_buf.count, 7),
                               full_ring("iq1_buf", iq1_buf.count, 7)})
    if (!p.empty()) return p;
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace homodynediscriminator

}  // namespace ovira
