// CYBERCYCLE and INSTANTANEOUSTRENDLINE: the warm-ups, the entry points and
// the batch forms. The lane kernels are compiled here, once per lane count,
// and shared by every batch capacity.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "indicators/cyber_cycle/cybercycle.hpp"
#include "indicators/cyber_cycle/instantaneoustrendline.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"

namespace ovira::cybercycle {

State State::start(double alpha) {
  State s;
  const Coefficients<double> c = coefficients(alpha);
  s.coef = c.coef, s.d1 = c.d1, s.d2 = c.d2;
  return s;
}

State State::warm_up(Series x, double alpha) {
  // The four-slot price ring fills at i = 3; i = 3, 4, 5 then fill the three-slot smoothed ring.
  OVIRA_CHECK(x.size() >= 6);
  State s = start(alpha);
  for (std::size_t i = 0; i < 6; ++i) {
    FixedRingBuffer<double, 4>& p = s.price_buf;
    p.push(x[i]);
    if (p.count == 4) s.smooth_buf.push(smooth(p.back(0), p.back(1), p.back(2), p.back(3)));
    // From the third price on, each price's raw second difference over four is shifted in, so
    // after i = 5 cycle_prev holds price 5's and cycle_prev2 price 4's.
    if (p.count >= 3) {
      s.cycle_prev2 = s.cycle_prev;
      s.cycle_prev = ((p.back(0) - (p.back(1) + p.back(1))) + p.back(2)) * 0.25;
    }
  }
  return s;
}

double State::update_filling(double x) {
  price_buf.push(x);
  // From start, prices 1 .. 3 stop here; prices 4 .. 6 fill the smoothed ring, so price 6 gives
  // the first cycle, with both previous cycles still 0.
  if (!price_buf.full()) return 0.0;
  smooth_buf.push(smooth(x, price_buf.back(1), price_buf.back(2), price_buf.back(3)));
  if (!smooth_buf.full()) return 0.0;
  const double c =
      recurrence(smooth_buf.back(0), smooth_buf.back(1), smooth_buf.back(2), cycle_prev, cycle_prev2, coef, d1, d2);
  cycle_prev2 = cycle_prev;
  cycle_prev = c;
  return c;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)
OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace ovira::cybercycle

namespace ovira::instantaneoustrendline {

State State::warm_up(Series x) {
  OVIRA_CHECK(x.size() >= hd::kWarmUp);
  State s;
  s.hd = hd::State::warm_up(x);
  // The seeds are 1-2-1 weights over four, it_prev centred on price 20 and it_prev2 on price 19;
  // alpha stays 0 until the kernel's first bar.
  s.it_prev = (((x[20] + x[20]) + x[21]) + x[19]) * 0.25;
  s.it_prev2 = (((x[19] + x[19]) + x[20]) + x[18]) * 0.25;
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)
OVIRA_BY_ASSET_ONLY(Desc, (::ovira::drivers::by_asset<Desc, N>))

}  // namespace ovira::instantaneoustrendline
