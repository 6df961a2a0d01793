#pragma once
// The option pair of the volume oscillators (KVO, VOSC): [short_period,
// long_period], tested on the values as given (short at least 1 and below
// long) and run with their truncated counts. Both counts may truncate to the
// same value ([3.2, 3.7] runs with 3 and 3): the short output then begins
// with the main one, and the oscillators give zeros.
#include <cstdint>

#include "common/count.hpp"
#include "indicators/api.hpp"
#include "indicators/drivers/descriptor.hpp"

namespace ovira::volume_oscillators {

struct ShortLong {
  std::uint64_t short_period = 0, long_period = 0;

  static ShortLong from(Options o) { return {to_count(drivers::option(o, 0)), to_count(drivers::option(o, 1))}; }
  // (The drivers refuse non-finite options before this test.)
  static bool ok(Options o) {
    const double s = drivers::option(o, 0), l = drivers::option(o, 1);
    return period_ok(s) && s < l;
  }
};

}  // namespace ovira::volume_oscillators
