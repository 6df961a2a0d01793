// The volume flow family: PVI, MFI, EMV and VWAP. States, warm-ups,
// whole-input runs, continuations and the batch forms; the lane kernels of
// PVI, MFI and VWAP are compiled here once per lane count and shared by every
// batch capacity.
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/scalar_loop.hpp"
#include "indicators/volume_flow/emv.hpp"
#include "indicators/volume_flow/mfi.hpp"
#include "indicators/volume_flow/pvi.hpp"
#include "indicators/volume_flow/vwap.hpp"

namespace ovira {

// ---------------------------------------------------------------- PVI
namespace pvi {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace pvi

// ---------------------------------------------------------------- VWAP
namespace vwap {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace vwap

// ---------------------------------------------------------------- EMV
namespace emv {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, ::ovira::drivers::by_asset_scalar_loop<Desc>)

}  // namespace emv

// ---------------------------------------------------------------- MFI
namespace mfi {

State warm_up(Inputs in, std::uint64_t p, SeriesMut typprice_out) {
  OVIRA_CHECK(in.size() == kInputs && p >= 1);
  for (const Series& s : in) OVIRA_CHECK(p <= s.size());
  OVIRA_CHECK(typprice_out.empty() || typprice_out.size() >= p);
  State s;
  s.buffer = MultiBuffer<double, 2>(p);
  Running<double> r{};
  r.typprice = vwap::typical_price(in[0][0], in[1][0], in[2][0]);  // bar 0 is compared with itself
  r.kp = static_cast<double>(p);
  for (std::size_t i = 0; i < p; ++i) {
    double typ, pos, neg;
    r.step(in[0][i], in[1][i], in[2][i], in[3][i], s.buffer.oldest(0), s.buffer.oldest(1), typ, pos, neg);
    s.buffer.push(pos, neg);
    if (!typprice_out.empty()) typprice_out[i] = typ;
  }
  s.typprice = r.typprice;
  s.pos_sum = r.pos_sum;
  s.neg_sum = r.neg_sum;
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace mfi

}  // namespace ovira
