// The `vwap` submodule: indicator, info, min_data, simd_by_assets and the
// class VwapState, over the core VWAP. No options and no simd_by_options.
#include "binding/indicator.hpp"
#include "indicators/volume_flow/vwap.hpp"
#include "registrars.hpp"

namespace ovira::py {
namespace {

struct Vwap : IndicatorDefaults {
  // Only OVIRA_CORE_ENTRIES is expanded, as in the other option-less files typprice, wad and
  // wcprice.
  OVIRA_CORE_ENTRIES(ovira::vwap)
  static constexpr const char* id = "vwap";
  static constexpr const char* class_name = "VwapState";
  // Ignored is the form shared with typprice, wad and wcprice, the other entries whose info lists
  // no options.
  static constexpr MinData min_data_form = MinData::Ignored;
  static constexpr const char* description =
      "VWAP is cumulative: the cumulative typical price times volume divided by the cumulative volume, commonly "
      "used to judge the average price at which an asset has traded.";
  // An empty list, matching options = {}; the 15-bar sample size below is the same as wad's.
  static constexpr const char* doc_example = "[]";
  static constexpr std::size_t doc_example_bars = 15;
  // Each asset takes four inputs in the order high, low, close, volume; the optional typprice
  // joins vwap in the single Overlay group labelled "Price".
  static constexpr IndicatorInfo info{
      .name = "vwap",
      .full_name = "Volume Weighted Average Price",
      .indicator_type = IndicatorType::Trend,
      .inputs = {"high", "low", "close", "volume"},
      .options = {},
      .outputs = {"vwap"},
      .optional_outputs = {"typprice"},
      .display_groups = {{.id = "vwap",
                          .label = "Price",
                          .display_type = DisplayType::Overlay,
                          .outputs = {"vwap", "typprice"}}},
  };
};

}  // namespace

int register_vwap(PyObject* parent) noexcept { return register_indicator<Vwap>(parent); }

}  // namespace ovira::py
