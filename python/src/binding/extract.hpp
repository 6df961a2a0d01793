#pragma once
// Extraction of arguments into plain data. Every extraction refuses a str,
// requires the interpreter's sequence check, sizes its result from the
// sequence's length, converts the elements in iteration order and prefixes a
// TypeError with "argument '{}': " naming the parameter. Nothing of a failed
// extraction remains.
#include <string_view>
#include <vector>

#include "binding/py.hpp"
#include "common/series.hpp"

namespace ovira::py {

// The str refusal text.
inline constexpr const char* kStrRefusal = "Can't extract `str` to `Vec`";

using Floats = SmallVec<double, 8>;

struct FlagList {
  bool present = false;  // false when the parameter was absent or None
  SmallVec<bool, 8> values;
  Flags flags() const noexcept { return Flags(values.data(), values.size()); }
};

// Input arrays held (owned references) for the rest of the call.
Err extract_series_list(PyObject* o, const char* param, RefList& out);
// A sequence of such sequences, one per asset.
Err extract_asset_lists(PyObject* o, const char* param, std::vector<RefList>& out);
// A sequence of numbers.
Err extract_floats(PyObject* o, const char* param, Floats& out);
// A sequence of such sequences, one per option set.
Err extract_float_lists(PyObject* o, const char* param, std::vector<Floats>& out);
// Absent or None gives no flags; else a sequence of booleans (Python bool or
// the NumPy boolean scalar).
Err extract_flags(PyObject* o, const char* param, FlagList& out);

// A dict (or dict subclass) whose keys and values are all str. The texts stay
// valid while the dict is alive and unchanged (the caller's argument).
struct StrEntry {
  std::string_view key;
  std::string_view value;
};
Err extract_string_map(PyObject* o, const char* param, std::vector<StrEntry>& out);

}  // namespace ovira::py
