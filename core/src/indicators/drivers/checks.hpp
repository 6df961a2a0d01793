#pragma once
// The checks of the two batch forms, in the order every batch entry makes
// them, before anything is allocated. Shared by the road-train drivers and
// the scalar-loop drivers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "indicators/drivers/descriptor.hpp"

namespace ovira::drivers {

// A non-finite option (NaN, +inf, -inf) never computes, whatever else is
// wrong with the call: both batch forms refuse it with InvalidOptions before
// any other test (options_finite).

// Whether a descriptor's batch forms test the options before the lengths,
// as its whole-input function does: its `kOptionsFirst` when it declares one
// (the cyber cycle, trend mode), else false (lengths first).
OVIRA_DESCRIPTOR_FLAG(options_first, kOptionsFirst)

// Whether an option set that the option test refuses adds no length
// requirement to the batch checks: its descriptor's `kRefusedSetsNeedNothing`
// when it declares one (TRIX), else false (every set counts with the
// requirement of its converted options).
OVIRA_DESCRIPTOR_FLAG(refused_sets_need_nothing, kRefusedSetsNeedNothing)

// The length requirement one option set puts on the batch checks.
template <class D>
std::uint64_t batch_need(Options options, const typename D::Params& params) {
  if constexpr (refused_sets_need_nothing<D>())
    if (!D::options_ok(options)) return 0;
  return D::need(params);
}

// By asset: a non-finite option, then each asset's inputs in asset order against
// the length requirement of the converted options (batch_need; validate_inputs:
// NotEnoughData, or InvalidInputs for inputs of unequal length), then the
// options (InvalidOptions); the options before the lengths where
// options_first<D>().
template <class D>
Status check_by_asset(std::span<const Inputs> assets, Options options, const typename D::Params& params) {
  if (!options_finite(options)) return IndicatorError::InvalidOptions;
  if (options_first<D>() && !D::options_ok(options)) return IndicatorError::InvalidOptions;
  const std::uint64_t need = batch_need<D>(options, params);
  for (const Inputs& a : assets) {
    OVIRA_CHECK(a.size() == D::kInputs);
    if (Status s = validate_inputs(a, need); !s) return s;
  }
  if (!D::options_ok(options)) return IndicatorError::InvalidOptions;
  return Status::success();
}

// By option: a non-finite option in any set, then the inputs against the largest
// requirement over the option sets (batch_need, saturating), then every option
// set in order; every option set before the inputs where options_first<D>().
// Fills `params`.
template <class D>
Status check_by_option(Inputs inputs, std::span<const Options> option_sets,
                       std::span<typename D::Params> params) {
  OVIRA_CHECK(inputs.size() == D::kInputs && params.size() == option_sets.size());
  for (const Options& o : option_sets)
    if (!options_finite(o)) return IndicatorError::InvalidOptions;
  const auto options_ok = [&]() {
    return std::all_of(option_sets.begin(), option_sets.end(), [](const Options& o) { return D::options_ok(o); });
  };
  if (options_first<D>() && !options_ok()) return IndicatorError::InvalidOptions;
  std::uint64_t need = 0;
  for (std::size_t k = 0; k < option_sets.size(); ++k) {
    params[k] = D::params(option_sets[k]);
    need = std::max(need, batch_need<D>(option_sets[k], params[k]));
  }
  if (Status s = validate_inputs(inputs, need); !s) return s;
  if (!options_ok()) return IndicatorError::InvalidOptions;
  return Status::success();
}

}  // namespace ovira::drivers
