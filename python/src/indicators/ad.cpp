// The `ad` submodule: indicator, info, min_data, simd_by_assets and the class
// AdState, over the core AD. AD has no options, no optional outputs and no
// simd_by_options.
#include "binding/indicator.hpp"
#include "indicators/accumulation_volume/ad.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Ad : IndicatorDefaults {
  OVIRA_CORE_ENTRIES(ovira::ad)
  static constexpr const char* id = "ad";
  static constexpr const char* class_name = "AdState";
  static constexpr const char* description =
      "The Accumulation/Distribution Line adds up volume weighted by where each bar closes within its range: a "
      "close at the high adds the whole volume, a close at the low subtracts it.";
  static constexpr const char* doc_example = "[]";
  static constexpr IndicatorInfo info{
      .name = "ad",
      .full_name = "Accumulation/Distribution Line",
      .indicator_type = IndicatorType::Volume,
      .inputs = {"high", "low", "close", "volume"},
      .options = {},
      .outputs = {"ad"},
      .optional_outputs = {},
      .display_groups = {{.id = "ad", .label = "AD", .display_type = DisplayType::Indicator, .outputs = {"ad"}}},
  };
};

}  // namespace

int register_ad(PyObject* parent) noexcept { return register_indicator<Ad>(parent); }

}  // namespace ovira::py
