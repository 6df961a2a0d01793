#pragma once
// Batch forms as a loop of whole-input runs, for indicators whose batches do
// not run on lanes. Same checks in the same order as the road-train drivers,
// then one whole-input run per asset or option set.
//
// The descriptor needs only part of the full one:
//   using Public; struct Params; static constexpr std::size_t kInputs;
//   static Params params(Options); static bool options_ok(Options);
//   static std::uint64_t need(const Params&);
//   static Result<Run<Public>> whole(Inputs, Options, Flags);  // the whole-input function
// A full descriptor qualifies with `whole` = whole_input<D>.
//
// A descriptor may declare `static constexpr bool kLoopChecksPerRun = true;`:
// its loops then refuse a non-finite option up front and otherwise leave every
// check to the runs, one asset or option set after another, each in the
// whole-input order (options, then lengths); the first failing run decides.
#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "indicators/drivers/checks.hpp"

namespace ovira::drivers {

// The descriptor's `kLoopChecksPerRun` (see above), else false.
OVIRA_DESCRIPTOR_FLAG(loop_checks_per_run, kLoopChecksPerRun)

template <class D>
Result<BatchRun<typename D::Public>> by_asset_scalar_loop(std::span<const Inputs> assets, Options options,
                                                          Flags flags) {
  if constexpr (loop_checks_per_run<D>()) {
    if (!options_finite(options)) return IndicatorError::InvalidOptions;
  } else {
    const typename D::Params params = D::params(options);
    if (Status s = check_by_asset<D>(assets, options, params); !s) return s.error();
  }
  BatchRun<typename D::Public> res;
  res.outputs.reserve(assets.size());
  res.states.reserve(assets.size());
  for (const Inputs& a : assets) {
    Result<Run<typename D::Public>> r = D::whole(a, options, flags);
    if (!r) return r.error();
    res.outputs.push_back(std::move(r->outputs));
    res.states.push_back(std::move(r->state));
  }
  return res;
}

template <class D>
Result<BatchRun<typename D::Public>> by_option_scalar_loop(Inputs inputs, std::span<const Options> option_sets,
                                                           Flags flags) {
  constexpr std::size_t kMax = 16;
  OVIRA_CHECK(option_sets.size() <= kMax);
  if constexpr (loop_checks_per_run<D>()) {
    for (const Options& o : option_sets)
      if (!options_finite(o)) return IndicatorError::InvalidOptions;
  } else {
    std::array<typename D::Params, kMax> params{};
    if (Status s = check_by_option<D>(inputs, option_sets, std::span(params).first(option_sets.size())); !s)
      return s.error();
  }
  BatchRun<typename D::Public> res;
  res.outputs.reserve(option_sets.size());
  res.states.reserve(option_sets.size());
  for (const Options& o : option_sets) {
    Result<Run<typename D::Public>> r = D::whole(inputs, o, flags);
    if (!r) return r.error();
    res.outputs.push_back(std::move(r->outputs));
    res.states.push_back(std::move(r->state));
  }
  return res;
}

}  // namespace ovira::drivers
