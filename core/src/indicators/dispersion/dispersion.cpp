// SMA envelope, MD and STDDEV: warm-ups, whole-input runs, continuations and
// the batch forms. The lane kernels of the three descriptors are compiled
// here, once per lane count, and shared by every batch capacity.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "indicators/dispersion/md.hpp"
#include "indicators/dispersion/smaenvelope.hpp"
#include "indicators/dispersion/stddev.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/drivers/continue_window.hpp"
#include "indicators/drivers/scalar_loop.hpp"

namespace ovira {

// ---------------------------------------------------------------- STDDEV
namespace stddev {

State State::warm_up(Series x, std::uint64_t p) {
  OVIRA_CHECK(p <= x.size());
  State s{sma::State::warm_up(x, p), 0.0};
  // Strictly in order, like the window sum, so every form starts from the
  // same bits.
  for (std::size_t i = 0; i < p; ++i) s.sum_sq = std::fma(x[i], x[i], s.sum_sq);
  return s;
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  return drivers::continue_window<Desc>(st.state, st.real, st.period, inputs, optional_outputs);
}
std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace stddev

// ---------------------------------------------------------------- SMA envelope
namespace smaenvelope {

State State::warm_up(Series x, std::uint64_t p, double percentage) {
  return {sma::State::warm_up(x, p), percentage / 100.0};
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  return drivers::continue_window<Desc>(st.state, st.real, st.period, inputs, optional_outputs);
}
std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace smaenvelope

// ---------------------------------------------------------------- MD
namespace md {

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags optional_outputs) {
  return drivers::whole_input<Desc>(inputs, options, optional_outputs);
}
Result<std::vector<OutVec>> batch(IndicatorState& st, Inputs inputs, Flags optional_outputs) {
  return drivers::continue_window<Desc>(st.state, st.real, st.period, inputs, optional_outputs);
}
std::uint64_t min_data(Options options) { return drivers::min_data<Desc>(options); }

// Each option set has its own window length, and the deviation scan depends
// on it, so option sets do not share lanes: one whole-input run per set.
OVIRA_BATCH_FORMS_ASSET_TRAIN(Desc)

}  // namespace md

}  // namespace ovira
