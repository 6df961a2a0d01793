// MAMA: the warm-up, the reader's check, the whole-input run, the
// continuation and the batch forms. The lane kernels are compiled here, once
// per lane count, and shared by every batch capacity.
#include "indicators/mama/mama.hpp"

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"

namespace ovira::mama {

State State::warm_up(Series x, double fast_limit, double slow_limit, std::span<const SeriesMut> out) {
  OVIRA_CHECK(x.size() > kFirstBar && out.size() == kOutputs + kOptionalOutputs && !out[0].empty() &&
              !out[1].empty());
  State s;
  s.hd = homodynediscriminator::State::warm_up(x);
  const double x22 = x[static_cast<std::size_t>(kFirstBar)];
  s.mama = x22;
  s.fama = x22;
  s.fast_limit = fast_limit;
  s.slow_limit = slow_limit;
  const double dc = s.hd.update(x22);
  const auto& iq = s.hd.iq1_buf.back(0);
  advance(s.prev_phase, s.mama, s.fama, s.alpha, s.fast_limit, s.slow_limit, iq[0], iq[1], x22,
          homodynediscriminator::LibraryAtan{});
  const double values[] = {s.mama, s.fama, dc, s.alpha};
  for (std::size_t m = 0; m < out.size(); ++m)
    if (!out[m].empty()) out[m][0] = values[m];
  return s;
}

std::string State::json_check() const {
  if (!limits_ok(fast_limit, slow_limit))
    return "`fast_limit` and `slow_limit` must satisfy 0 < slow_limit < fast_limit <= 1";
  return {};
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::mama
