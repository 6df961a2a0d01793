// The volume-pressure family: WAD, CHAIKINMF and MARKETFI. Warm-ups,
// whole-input runs, continuations and the batch forms; the lane kernels are
// compiled here once per lane count and shared by every batch capacity.
#include "indicators/volume_pressure/chaikinmf.hpp"
#include "indicators/volume_pressure/marketfi.hpp"
#include "indicators/volume_pressure/wad.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/scalar_loop.hpp"

namespace ovira {

// ---------------------------------------------------------------- WAD
namespace wad {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace wad

// ---------------------------------------------------------------- CHAIKINMF
namespace chaikinmf {

State State::warm_up(Inputs in, std::uint64_t p) {
  OVIRA_CHECK(in.size() == kInputs && p >= 1);
  for (const Series& x : in) OVIRA_CHECK(x.size() >= p);
  const Series high = in[0], low = in[1], close = in[2], volume = in[3];
  State s;
  s.buffer = Buffer<Pair>(p);
  for (std::size_t i = 0; i < static_cast<std::size_t>(p); ++i) {
    const double mfv = money_flow_volume(high[i], low[i], close[i], volume[i]);
    s.buffer.vals[i] = {mfv, volume[i]};
    s.sums[0] = s.sums[0] + mfv;
    s.sums[1] = s.sums[1] + volume[i];
  }
  s.buffer.index = 0;
  s.buffer.count = p;
  s.buffer.prev_idx = p - 1;
  return s;
}

std::uint64_t trailing_zero_volumes(const Buffer<Pair>& b) {
  std::uint64_t n = 0, slot = b.index;
  while (n < b.count) {
    slot = slot == 0 ? b.capacity - 1 : slot - 1;
    if (b.vals[static_cast<std::size_t>(slot)][1] != 0.0) break;
    ++n;
  }
  return n;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace chaikinmf

// ---------------------------------------------------------------- MARKETFI
namespace marketfi {

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BY_ASSET_ONLY(Desc, ::ovira::drivers::by_asset_scalar_loop<Desc>)

}  // namespace marketfi

}  // namespace ovira
