// HIGHPASS, SUPERSMOOTHER and ROOFINGFILTER: coefficients, warm-ups,
// whole-input runs, continuations and the batch forms. The lane kernels of
// the three descriptors are compiled here, once per lane count, and shared by
// every batch capacity.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/by_option.hpp"
#include "indicators/ehlers_filters/highpass.hpp"
#include "indicators/ehlers_filters/roofingfilter.hpp"
#include "indicators/ehlers_filters/supersmoother.hpp"

namespace ovira {

namespace {
// Bars a warm-up of period n steps over a series of `size` bars.
std::size_t warm_up_bars(std::uint64_t n, std::size_t size) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(n, size));
}

// The warm-up of a one-stage filter: its coefficients of period n, stepped
// over the first min(n, x.size()) bars from zero.
template <class S>
S stepped_from_zero(Series x, std::uint64_t n) {
  S s = S::coefficients(n);
  const std::size_t bars = warm_up_bars(n, x.size());
  for (std::size_t i = 0; i < bars; ++i) step(s, x[i]);
  return s;
}
}  // namespace

// ---------------------------------------------------------------- HIGHPASS
namespace highpass {

State State::coefficients(std::uint64_t n) {
  const double angle = 6.283185307179586 / static_cast<double>(n);
  State s;
  s.a1 = (1.0 - std::sin(angle)) / std::cos(angle);
  s.a2 = (1.0 + s.a1) * 0.5;
  return s;
}

State State::warm_up(Series x, std::uint64_t n) { return stepped_from_zero<State>(x, n); }

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace highpass

// ---------------------------------------------------------------- SUPERSMOOTHER
namespace supersmoother {

State State::coefficients(std::uint64_t n) {
  const double g = 3.141592653589793 / static_cast<double>(n);
  const double h = std::exp(-(1.414 * g));
  const double m = std::exp(-(2.828 * g));
  State s;
  s.a1 = std::cos(1.414 * g) * (h + h);
  s.a2 = -m;
  s.b0 = ((1.0 - s.a1) + m) * 0.5;
  return s;
}

State State::warm_up(Series x, std::uint64_t n) { return stepped_from_zero<State>(x, n); }

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace supersmoother

// ---------------------------------------------------------------- ROOFINGFILTER
namespace roofingfilter {

State State::warm_up(Series x, std::uint64_t nss, std::uint64_t nhp, SeriesMut highpass_out) {
  OVIRA_CHECK(highpass_out.size() <= x.size());
  State s{highpass::State::coefficients(nhp), supersmoother::State::coefficients(nss)};
  const std::size_t bars = warm_up_bars(std::max(nss, nhp), x.size());
  // Bar i of x is element i - skip of highpass_out.
  const std::size_t skip = x.size() - highpass_out.size();
  double h = 0.0;
  for (std::size_t i = 0; i < bars; ++i) {
    step(s, x[i], h);
    if (i >= skip) highpass_out[i - skip] = h;
  }
  return s;
}

OVIRA_SCALAR_ENTRIES(Desc, continue_plain)

OVIRA_BATCH_FORMS_ON_TRAIN(Desc)

}  // namespace roofingfilter

}  // namespace ovira
