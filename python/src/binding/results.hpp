#pragma once
// Results handed to Python: output series become NumPy arrays without
// copying; the kinds of the core become the binding's error texts.
#include <cstdint>
#include <vector>

#include "binding/py.hpp"
#include "common/error.hpp"
#include "common/series.hpp"
#include "common/vec.hpp"

namespace ovira::py {

// Whether optional output j was asked for, given the caller's flags.
using WantedFn = bool (*)(Flags flags, std::size_t j);

// A new list of arrays, one per output in order. The core returns n_main
// outputs followed by n_optional optional ones (an internal failure
// otherwise). The main outputs are always returned (an empty one as an empty
// array); optional output j is left out only when it was not asked for and
// came back empty. Each buffer is moved into its array. Null with a Python
// exception set on failure.
PyObject* outputs_to_list(std::vector<OutVec>& outputs, std::size_t n_main, std::size_t n_optional, Flags flags,
                          WantedFn wanted);

// How an error kind is shown: its name ("NotEnoughData") or its sentence
// ("Not enough data input parameter").
enum class KindForm : std::uint8_t { Name, Text };

struct ErrorText {
  Exc type;
  const char* pattern;  // one "{}" for the kind
  KindForm form;
};

Err kind_error(const ErrorText& t, IndicatorError kind);

// A new 2-tuple taking over both references (both must be non-null).
PyObject* pair(Ref a, Ref b);

}  // namespace ovira::py
