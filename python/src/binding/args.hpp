#pragma once
// Fast-call argument binding against a static parameter description, with
// CPython's rules for positional-or-keyword parameters.
#include "binding/py.hpp"

namespace ovira::py {

struct ParamSpec {
  const char* function;           // "indicator", "batch_indicator", ...
  const char* cls;                // State class name for methods, null for module functions
  const char* const* names;       // parameter names in order
  std::uint8_t count;             // number of parameters (at most kMaxParams)
  std::uint8_t required;          // the first `required` parameters must be given
};

inline constexpr std::size_t kMaxParams = 8;

// Fills slots[0 .. spec.count) with the given objects (borrowed from the
// caller's argument vector) or null when absent; or a TypeError.
Err bind_arguments(const ParamSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   PyObject** slots);

}  // namespace ovira::py
