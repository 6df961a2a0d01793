#pragma once
// Indicator metadata: the static IndicatorInfo record every submodule declares
// and build_info_dict, its one conversion into the info() dict.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "binding/py.hpp"

namespace ovira::py {

enum class IndicatorType : std::uint8_t { Trend, Momentum, Volume, Volatility, Price, Cycle, CandleStick, Math, Other };
enum class DisplayType : std::uint8_t { Overlay, Indicator, Volume, Price };

const char* name_of(IndicatorType t) noexcept;
const char* name_of(DisplayType t) noexcept;

// A short constant list of names, written in a declaration as {"high", "low"}.
// The capacity is checked when the record is built at compile time.
struct Names {
  static constexpr std::size_t kCap = 16;
  const char* items[kCap] = {};
  std::size_t count = 0;

  constexpr Names() = default;
  constexpr Names(std::initializer_list<const char*> l) {
    if (l.size() > kCap) throw "too many names for ovira::py::Names";  // compile-time error
    for (const char* s : l) items[count++] = s;
  }
  constexpr std::size_t size() const { return count; }
  constexpr const char* operator[](std::size_t i) const { return items[i]; }
};

struct DisplayGroup {
  const char* id = "";
  const char* label = "";
  DisplayType display_type = DisplayType::Overlay;
  Names outputs;
  const char* offset = nullptr;  // null, or a sign and an option name ("+long_period")
};

struct DisplayGroups {
  static constexpr std::size_t kCap = 8;
  DisplayGroup items[kCap] = {};
  std::size_t count = 0;

  constexpr DisplayGroups() = default;
  constexpr DisplayGroups(std::initializer_list<DisplayGroup> l) {
    if (l.size() > kCap) throw "too many display groups for ovira::py::DisplayGroups";
    for (const DisplayGroup& g : l) items[count++] = g;
  }
  constexpr std::size_t size() const { return count; }
  constexpr const DisplayGroup& operator[](std::size_t i) const { return items[i]; }
};

struct IndicatorInfo {
  const char* name = "";
  const char* full_name = "";
  IndicatorType indicator_type = IndicatorType::Other;
  Names inputs;
  Names options;
  Names outputs;
  Names optional_outputs;
  DisplayGroups display_groups;
};

// A new dict: "name", "full_name", "indicator_type", "inputs", "options",
// "outputs", "optional_outputs", "display_groups" (each group a dict of "id",
// "label", "display_type", "outputs", "offset"). Null with a Python exception
// set on failure.
PyObject* build_info_dict(const IndicatorInfo& info);

}  // namespace ovira::py
