#include "binding/guard.hpp"
#include "binding/py.hpp"

namespace ovira::py {

void Err::raise() const {
  switch (kind_) {
    case Exc::None:
      raise_internal_failure("an empty error value was raised");
      return;
    case Exc::Pending:
      if (!PyErr_Occurred()) raise_internal_failure("a pending error without a Python exception");
      return;
    case Exc::Type:
      PyErr_SetString(PyExc_TypeError, text_.c_str());
      return;
    case Exc::Value:
      PyErr_SetString(PyExc_ValueError, text_.c_str());
      return;
    case Exc::Runtime:
      PyErr_SetString(PyExc_RuntimeError, text_.c_str());
      return;
  }
}

void Err::discard() const {
  if (kind_ == Exc::Pending) PyErr_Clear();
}

std::string type_name(PyObject* o) {
  const char* full = Py_TYPE(o)->tp_name;
  const char* dot = std::strrchr(full, '.');
  return dot ? std::string(dot + 1) : std::string(full);
}

std::string not_instance_text(PyObject* o, std::string_view expected) {
  if (o == Py_None) return format("'None' is not an instance of '{}'", expected);
  return format("'{}' object is not an instance of '{}'", type_name(o), expected);
}

namespace {
constexpr const char* kGenericFailure = "internal failure in the ovira extension (no details)";
// The key of the type in the interpreter's own dict.
constexpr const char* kInternalKey = "ovira.InternalError";
}  // namespace

// One type per interpreter, kept in the interpreter's dict (so it is made in,
// and released with, the interpreter that raises it), shared by the module
// instances of that interpreter. The module body makes it, before anything of
// its instance can be called: the interpreter makes its dict on first request
// and keeps the last one made, so a first request that runs a finalizer which
// makes a request of its own would lose what the finalizer stored. Made later
// (a body that failed before it), the first type stored is the one kept.
PyObject* internal_failure_type() {
  PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
  if (!dict) {
    PyErr_SetString(PyExc_SystemError, kGenericFailure);
    return nullptr;
  }
  PyObject* t = PyDict_GetItemString(dict, kInternalKey);  // borrowed
  if (t) return t;
  Ref made(PyErr_NewExceptionWithDoc(
      "ovira.InternalError",
      "An internal check of the ovira extension failed. This is a fault of the library, "
      "not of the arguments; it derives from BaseException so that `except Exception` "
      "does not swallow it.",
      PyExc_BaseException, nullptr));
  if (!made) return nullptr;
  // Making the type can run Python code (a collection's finalizers, another
  // thread) that made and stored one first: that one stays, and is returned.
  Ref key(PyUnicode_FromString(kInternalKey));
  if (!key) return nullptr;
  return PyDict_SetDefault(dict, key.get(), made.get());  // borrowed: the dict holds it
}

void raise_internal_failure(const char* what) noexcept {
  try {
    PyObject* t = internal_failure_type();
    if (!t) return;  // creating the type failed: its own exception is set
    PyErr_SetString(t, (what && *what) ? what : kGenericFailure);
  } catch (...) {
    // Creating the type cannot throw in practice; never let anything escape.
    PyErr_SetString(PyExc_SystemError, kGenericFailure);
  }
}

}  // namespace ovira::py
