#pragma once
// Declaring and instantiating an indicator's two batch forms for N = 2, 4, 8
// and 16, so every indicator spells them the same way.
//
// In the indicator's header, inside its namespace (after IndicatorState):
//   OVIRA_BATCH_FORMS_DECLARE(IndicatorState)
// declares
//   template <std::size_t N> Result<BatchRun<IndicatorState>>
//   by_asset(std::span<const Inputs> assets, Options options, Flags optional_outputs);
//   template <std::size_t N> Result<BatchRun<IndicatorState>>
//   by_option(Inputs inputs, std::span<const Options> option_sets, Flags optional_outputs);
// and the four instances of each as extern templates.
//
// In the family's .cpp, inside the indicator's namespace, one of
//   OVIRA_BATCH_FORMS_ON_TRAIN(Desc)      // road-train drivers (by_asset.hpp, by_option.hpp)
//   OVIRA_BATCH_FORMS_SCALAR_LOOP(Desc)   // loops of whole-input runs (scalar_loop.hpp)
//   OVIRA_BATCH_FORMS_ASSET_TRAIN(Desc)   // by asset on the road train, by option as a loop
//   OVIRA_BATCH_FORMS_OPTION_TRAIN(Desc)  // by asset as a loop, by option on the road train
// defines both templates and instantiates them. An indicator without a
// by-option form declares OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(IndicatorState)
// and defines OVIRA_BY_ASSET_ONLY(Desc, <driver>). The lane kernels are shared
// by the four capacities, so a descriptor's kernels are compiled once per lane
// count in that translation unit.
#include <cstddef>
#include <cstdint>
#include <vector>
#include <span>

#include "common/error.hpp"
#include "indicators/api.hpp"

#define OVIRA_BY_ASSET_INSTANCE_(PUBLIC, EXTERN, N)                                                            \
  EXTERN template ::ovira::Result<::ovira::BatchRun<PUBLIC>> by_asset<N>(std::span<const ::ovira::Inputs>,      \
                                                                         ::ovira::Options, ::ovira::Flags);
#define OVIRA_BY_OPTION_INSTANCE_(PUBLIC, EXTERN, N)                                                           \
  EXTERN template ::ovira::Result<::ovira::BatchRun<PUBLIC>> by_option<N>(                                      \
      ::ovira::Inputs, std::span<const ::ovira::Options>, ::ovira::Flags);

#define OVIRA_BY_ASSET_ALL_(PUBLIC, EXTERN)   \
  OVIRA_BY_ASSET_INSTANCE_(PUBLIC, EXTERN, 2)  \
  OVIRA_BY_ASSET_INSTANCE_(PUBLIC, EXTERN, 4)  \
  OVIRA_BY_ASSET_INSTANCE_(PUBLIC, EXTERN, 8)  \
  OVIRA_BY_ASSET_INSTANCE_(PUBLIC, EXTERN, 16)
#define OVIRA_BY_OPTION_ALL_(PUBLIC, EXTERN)  \
  OVIRA_BY_OPTION_INSTANCE_(PUBLIC, EXTERN, 2) \
  OVIRA_BY_OPTION_INSTANCE_(PUBLIC, EXTERN, 4) \
  OVIRA_BY_OPTION_INSTANCE_(PUBLIC, EXTERN, 8) \
  OVIRA_BY_OPTION_INSTANCE_(PUBLIC, EXTERN, 16)

#define OVIRA_BY_ASSET_DECLARE_(PUBLIC)                                                                          \
  template <std::size_t N>                                                                                       \
  ::ovira::Result<::ovira::BatchRun<PUBLIC>> by_asset(std::span<const ::ovira::Inputs> assets,                   \
                                                      ::ovira::Options options, ::ovira::Flags optional_outputs); \
  OVIRA_BY_ASSET_ALL_(PUBLIC, extern)

#define OVIRA_BATCH_FORMS_DECLARE(PUBLIC)                                                                        \
  OVIRA_BY_ASSET_DECLARE_(PUBLIC)                                                                                \
  template <std::size_t N>                                                                                       \
  ::ovira::Result<::ovira::BatchRun<PUBLIC>> by_option(                                                          \
      ::ovira::Inputs inputs, std::span<const ::ovira::Options> option_sets, ::ovira::Flags optional_outputs);   \
  OVIRA_BY_OPTION_ALL_(PUBLIC, extern)

#define OVIRA_SCALAR_DECLARE_(PUBLIC)                                                                          \
  ::ovira::Result<::ovira::Run<PUBLIC>> indicator(::ovira::Inputs inputs, ::ovira::Options options,            \
                                                  ::ovira::Flags optional_outputs = {});                       \
  ::ovira::Result<std::vector<::ovira::OutVec>> batch(PUBLIC& state, ::ovira::Inputs inputs,                   \
                                                      ::ovira::Flags optional_outputs = {});                   \
  std::uint64_t min_data(::ovira::Options options);

// Every entry point of an indicator, declared in its header inside its
// namespace: the whole-input function, the continuation of PUBLIC over new
// bars (an empty chunk is NotEnoughData and leaves the state unchanged),
// min_data (saturating) and the two batch forms. The .cpp defines the first
// three with OVIRA_SCALAR_ENTRIES (or by hand) and the batch forms with one of
// the OVIRA_BATCH_FORMS_* macros.
#define OVIRA_INDICATOR_DECLARE(PUBLIC) \
  OVIRA_SCALAR_DECLARE_(PUBLIC)         \
  OVIRA_BATCH_FORMS_DECLARE(PUBLIC)

// The same for an indicator without a by-option form (no option to vary);
// the .cpp defines by_asset with OVIRA_BY_ASSET_ONLY.
#define OVIRA_INDICATOR_DECLARE_BY_ASSET_ONLY(PUBLIC) \
  OVIRA_SCALAR_DECLARE_(PUBLIC)                       \
  OVIRA_BY_ASSET_DECLARE_(PUBLIC)

#define OVIRA_BY_ASSET_DEFINE_(DESC, ASSET_FN)                                                                   \
  template <std::size_t N>                                                                                       \
  ::ovira::Result<::ovira::BatchRun<DESC::Public>> by_asset(std::span<const ::ovira::Inputs> assets,             \
                                                            ::ovira::Options options, ::ovira::Flags flags) {    \
    OVIRA_CHECK(assets.size() == N);                                                                             \
    return ASSET_FN(assets, options, flags);                                                                     \
  }                                                                                                              \
  OVIRA_BY_ASSET_ALL_(DESC::Public, )

#define OVIRA_BATCH_FORMS_DEFINE_WITH_(DESC, ASSET_FN, OPTION_FN)                                                 \
  OVIRA_BY_ASSET_DEFINE_(DESC, ASSET_FN)                                                                         \
  template <std::size_t N>                                                                                       \
  ::ovira::Result<::ovira::BatchRun<DESC::Public>> by_option(                                                    \
      ::ovira::Inputs inputs, std::span<const ::ovira::Options> option_sets, ::ovira::Flags flags) {             \
    OVIRA_CHECK(option_sets.size() == N);                                                                        \
    return OPTION_FN(inputs, option_sets, flags);                                                                \
  }                                                                                                              \
  OVIRA_BY_OPTION_ALL_(DESC::Public, )

// by_asset alone. ASSET_FN: (::ovira::drivers::by_asset<DESC, N>) (road
// train) or ::ovira::drivers::by_asset_scalar_loop<DESC>.
#define OVIRA_BY_ASSET_ONLY(DESC, ASSET_FN) OVIRA_BY_ASSET_DEFINE_(DESC, ASSET_FN)

// The whole-input function, the continuation and min_data of a descriptor,
// defined in the indicator's namespace. CONTINUE is `continue_plain` (a state
// that carries everything it needs), `continue_window_state` (a state that
// keeps its last `period` inputs as {real, state, period}) or
// `continue_lookback_state` (one that keeps its descriptor's lookback).
#define OVIRA_SCALAR_ENTRIES(DESC, CONTINUE)                                                                   \
  ::ovira::Result<::ovira::Run<DESC::Public>> indicator(::ovira::Inputs inputs, ::ovira::Options options,      \
                                                        ::ovira::Flags optional_outputs) {                     \
    return ::ovira::drivers::whole_input<DESC>(inputs, options, optional_outputs);                             \
  }                                                                                                            \
  ::ovira::Result<std::vector<::ovira::OutVec>> batch(DESC::Public& state, ::ovira::Inputs inputs,             \
                                                      ::ovira::Flags optional_outputs) {                       \
    return ::ovira::drivers::CONTINUE<DESC>(state, inputs, optional_outputs);                                  \
  }                                                                                                            \
  std::uint64_t min_data(::ovira::Options options) { return ::ovira::drivers::min_data<DESC>(options); }

#define OVIRA_BATCH_FORMS_ON_TRAIN(DESC)                                                           \
  OVIRA_BATCH_FORMS_DEFINE_WITH_(DESC, (::ovira::drivers::by_asset<DESC, N>),                      \
                                 (::ovira::drivers::by_option<DESC, N>))

#define OVIRA_BATCH_FORMS_SCALAR_LOOP(DESC)                                                        \
  OVIRA_BATCH_FORMS_DEFINE_WITH_(DESC, ::ovira::drivers::by_asset_scalar_loop<DESC>, \
                                 ::ovira::drivers::by_option_scalar_loop<DESC>)

#define OVIRA_BATCH_FORMS_ASSET_TRAIN(DESC)                                                        \
  OVIRA_BATCH_FORMS_DEFINE_WITH_(DESC, (::ovira::drivers::by_asset<DESC, N>),                      \
                                 ::ovira::drivers::by_option_scalar_loop<DESC>)

#define OVIRA_BATCH_FORMS_OPTION_TRAIN(DESC)                                                       \
  OVIRA_BATCH_FORMS_DEFINE_WITH_(DESC, ::ovira::drivers::by_asset_scalar_loop<DESC>,               \
                                 (::ovira::drivers::by_option<DESC, N>))
