// The price transforms AVGPRICE, MEDPRICE, TYPPRICE and WCPRICE, and the
// pivot point. Whole-input runs, continuations and the batch forms (loops of
// the whole-input run: by asset for the price transforms, by asset and by
// option for the pivot point); no lane kernels of their own.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/count.hpp"
#include "common/validate.hpp"
#include "indicators/drivers/by_asset.hpp"
#include "indicators/drivers/checks.hpp"
#include "indicators/drivers/options.hpp"
#include "indicators/drivers/scalar_loop.hpp"
#include "indicators/extremes/window_extreme.hpp"
#include "indicators/price_transforms/pivotpoint.hpp"
#include "indicators/price_transforms/avgprice.hpp"
#include "indicators/price_transforms/medprice.hpp"
#include "indicators/price_transforms/typprice.hpp"
#include "indicators/price_transforms/wcprice.hpp"

#define OVIRA_PRICE_TRANSFORM_FORMS_(NS)                                    \
  namespace NS {                                                            \
  OVIRA_SCALAR_ENTRIES(Desc, continue_plain)                                \
  OVIRA_BY_ASSET_ONLY(Desc, ::ovira::drivers::by_asset_scalar_loop<Desc>)   \
  }

namespace ovira {

OVIRA_PRICE_TRANSFORM_FORMS_(avgprice)
OVIRA_PRICE_TRANSFORM_FORMS_(medprice)
OVIRA_PRICE_TRANSFORM_FORMS_(typprice)
OVIRA_PRICE_TRANSFORM_FORMS_(wcprice)

}  // namespace ovira

// ---------------------------------------------------------------- PIVOTPOINT
namespace ovira::pivotpoint {

namespace {

using extremes::Extreme;

// The part of a descriptor the scalar-loop batch drivers read.
struct Desc : drivers::OptionsOf<drivers::PeriodParams> {
  using Public = IndicatorState;
  static constexpr std::size_t kInputs = pivotpoint::kInputs;
  static constexpr bool kLoopChecksPerRun = true;
  static std::uint64_t need(const Params& p) { return p.period; }
  static Result<Run<Public>> whole(Inputs in, Options o, Flags f) { return indicator(in, o, f); }
};

Series last(Series x, std::uint64_t m) { return x.subspan(x.size() - static_cast<std::size_t>(m)); }

// The last p - 1 values of a series of at least p values.
std::vector<double> kept(Series x, std::uint64_t p) {
  const Series k = last(x, p - 1);
  return std::vector<double>(k.begin(), k.end());
}

}  // namespace

std::string IndicatorState::json_check() const {
  if (period == 0) return "`period` is 0, expected at least 1";
  for (const auto& [name, v] : {std::pair{"high", &high}, std::pair{"low", &low}, std::pair{"close", &close}})
    if (v->size() != period - 1)
      return std::string("`") + name + "` holds " + std::to_string(v->size()) +
             " values, expected `period` - 1 = " + std::to_string(period - 1);
  return {};
}

OutVec pivot_levels(Series high, Series low, Series close, std::uint64_t p) {
  OVIRA_CHECK(p >= 1 && p <= high.size() && low.size() == high.size() && close.size() == high.size());
  const Series hw = last(high, p), lw = last(low, p);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Extreme hx{-kInf, 0}, lx{kInf, 0};
  extremes::scan_into<extremes::OrderedMaxCmp>(hx, hw.data(), hw.size(), 0);
  extremes::scan_into<extremes::OrderedMinCmp>(lx, lw.data(), lw.size(), 0);
  const double h = hx.value, l = lx.value, c = close.back();
  const double pp = (c + (h + l)) / 3.0;
  const double r = h - l, d = pp + pp;
  const double s1 = d - h, r1 = d - l;
  OutVec out(kLevels);
  out[0] = s1 - r;  // s3
  out[1] = pp - r;  // s2
  out[2] = s1;
  out[3] = pp;
  out[4] = r1;
  out[5] = r + pp;  // r2
  out[6] = r + r1;  // r3
  return out;
}

Result<Run<IndicatorState>> indicator(Inputs inputs, Options options, Flags) {
  OVIRA_CHECK(inputs.size() == kInputs);
  if (!options_finite(options) || !Desc::options_ok(options)) return IndicatorError::InvalidOptions;
  const std::uint64_t p = Desc::params(options).period;
  if (Status s = validate_inputs(inputs, p); !s) return s.error();
  const Series high = inputs[0], low = inputs[1], close = inputs[2];
  Run<IndicatorState> run;
  run.outputs.push_back(pivot_levels(high, low, close, p));
  run.state = IndicatorState{kept(high, p), kept(low, p), kept(close, p), p};
  return run;
}

Result<std::vector<OutVec>> batch(IndicatorState& state, Inputs inputs, Flags) {
  OVIRA_CHECK(inputs.size() == kInputs);
  if (Status s = validate_inputs(inputs, 1); !s) return s.error();
  const Series high = inputs[0], low = inputs[1], close = inputs[2];
  const std::uint64_t p = state.period;
  OVIRA_CHECK(p >= 1 && state.high.size() == p - 1 && state.low.size() == p - 1 && state.close.size() == p - 1);
  std::vector<OutVec> outs;
  if (high.size() >= p) {
    // The window lies in the new bars alone.
    outs.push_back(pivot_levels(high, low, close, p));
    for (auto [kept_bars, x] : {std::pair{&state.high, high}, std::pair{&state.low, low}, std::pair{&state.close, close}}) {
      const Series k = last(x, p - 1);
      kept_bars->assign(k.begin(), k.end());
    }
    return outs;
  }
  // Fewer new bars than the period: kept ++ new, the window at its end, then
  // the oldest bars move out from the front.
  for (auto [kept_bars, x] : {std::pair{&state.high, high}, std::pair{&state.low, low}, std::pair{&state.close, close}})
    kept_bars->insert(kept_bars->end(), x.begin(), x.end());
  outs.push_back(pivot_levels(state.high, state.low, state.close, p));
  for (std::vector<double>* v : {&state.high, &state.low, &state.close})
    v->erase(v->begin(), v->begin() + static_cast<std::ptrdiff_t>(high.size()));
  return outs;
}

std::uint64_t min_data(Options options) { return to_count(drivers::option(options, 0)); }

OVIRA_BATCH_FORMS_SCALAR_LOOP(Desc)

}  // namespace ovira::pivotpoint
