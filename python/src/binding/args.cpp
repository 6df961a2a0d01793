/*
 * Binds a fast-call argument vector (positional objects, then keyword values named by kwnames) to
 * the parameter slots that a ParamSpec describes. Errors are TypeErrors worded like the
 * interpreter's own messages. The anonymous helpers only build those messages.
 */
#include "binding/args.hpp"

namespace ovira::py {
namespace {

// Gives "Cls.function()" for methods and "function()" when cls is null.
std::string display_name(const ParamSpec& s) {
  std::string d;
  if (s.cls) {
    d.append(s.cls);
    d.push_back('.');
  }
  d.append(s.function);
  d.append("()");
  return d;
}

// If the key cannot be read as UTF-8, the conversion error is cleared so that only the TypeError
// built from this text stays pending.
std::string str_text(PyObject* u) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(u, &n);
  if (!p) {
    PyErr_Clear();
    return "?";
  }
  return std::string(p, static_cast<std::size_t>(n));
}

// With count 3, required 1 and 4 given, this reads "takes from 1 to 3 positional arguments but 4
// were given".
Err too_many_positional(const ParamSpec& s, Py_ssize_t given) {
  const char* verb = given == 1 ? "was" : "were";
  if (s.required == s.count)
    return type_error(format("{} takes {} positional arguments but {} {} given", display_name(s),
                             static_cast<unsigned>(s.count), given, verb));
  return type_error(format("{} takes from {} to {} positional arguments but {} {} given", display_name(s),
                           static_cast<unsigned>(s.required), static_cast<unsigned>(s.count), given, verb));
}

// The names array fits every case, because required never exceeds count, which is at most
// kMaxParams.
Err missing(const ParamSpec& s, PyObject** slots) {
  const char* names[kMaxParams];
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.required; ++i)
    if (!slots[i]) names[n++] = s.names[i];
  // 'a'; 'a' and 'b'; 'a', 'b', and 'c' (the interpreter's own listing)
  std::string list;
  // Traced: n=1 gives 'a', n=2 gives 'a' and 'b' (no comma), and n=3 gives 'a', 'b', and 'c'.
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) {
      if (n > 2) list.append(",");
      if (i == n - 1) list.append(" and");
      list.append(" ");
    }
    list.append("'").append(names[i]).append("'");
  }
  return type_error(format("{} missing {} required positional {}: {}", display_name(s), n,
                           n == 1 ? "argument" : "arguments", list));
}

}  // namespace

Err bind_arguments(const ParamSpec& s, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   PyObject** slots) {
  // Checked before filling, so args beyond count are never read into slots.
  if (nargs > static_cast<Py_ssize_t>(s.count)) return too_many_positional(s, nargs);
  // Unfilled slots are nulled so the keyword pass can spot duplicates and the final check can spot
  // gaps.
  for (std::size_t i = 0; i < s.count; ++i) slots[i] = i < static_cast<std::size_t>(nargs) ? args[i] : nullptr;

  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, k);
      std::size_t j = 0;
      for (; j < s.count; ++j)
        if (PyUnicode_CompareWithASCIIString(key, s.names[j]) == 0) break;
      if (j == s.count)
        return type_error(format("{} got an unexpected keyword argument '{}'", display_name(s), str_text(key)));
      if (slots[j]) return type_error(format("{} got multiple values for argument '{}'", display_name(s), s.names[j]));
      // Keyword values follow the nargs positional values in args, in kwnames order.
      slots[j] = args[nargs + k];
    }
  }

  // Only the first required slots must be filled; optional ones may stay null for the caller to
  // default.
  for (std::size_t i = 0; i < s.required; ++i)
    if (!slots[i]) return missing(s, slots);
  return {};
}

}  // namespace ovira::py
