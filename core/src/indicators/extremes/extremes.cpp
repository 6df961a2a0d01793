// MAX and MIN: the entry points of both indicators, one definition over the
// comparison (window_extreme.hpp) run by the generic drivers. The lane kernels
// of the two descriptors are compiled here, once per lane count, and shared by
// every batch capacity.
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/extremes/max.hpp"
#include "indicators/extremes/min.hpp"

// The two indicators differ only in the comparison (`Cmp`) of their namespace.
#define OVIRA_EXTREMES_ENTRIES                                                                    \
  Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) { \
    return drivers::whole_input<Desc>(inputs, options, optional_outputs);                         \
  }                                                                                               \
  Result<std::vector<OutVec>> batch(IndicatorState& state, Inputs inputs, Flags optional_outputs) {\
    return extremes::batch<Cmp>(state, inputs, optional_outputs);                                 \
  }                                                                                               \
  std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }            \
  OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

namespace ovira::max {
OVIRA_EXTREMES_ENTRIES
}  // namespace ovira::max

namespace ovira::min {
OVIRA_EXTREMES_ENTRIES
}  // namespace ovira::min

#undef OVIRA_EXTREMES_ENTRIES
