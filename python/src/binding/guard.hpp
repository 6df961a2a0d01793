#pragma once
// The guarded entry: every Python-callable function and method runs its
// implementation through call_guarded, which raises the implementation's
// error value, turns an internal failure (ovira::InternalError or any other
// C++ exception) into the internal-failure exception and an allocation failure
// into MemoryError. No C++ exception ever crosses into the interpreter.
#include "binding/py.hpp"

#include "common/error.hpp"

namespace ovira::py {

// The internal-failure exception type: a direct subclass of BaseException, so
// `except Exception` does not catch it. One per interpreter, made by the first
// module body that runs in it (borrowed; null with a Python exception set
// when it cannot be made).
PyObject* internal_failure_type();

// Sets the internal-failure exception with `what` (a fixed generic text when
// empty or null).
void raise_internal_failure(const char* what) noexcept;

// Thrown, after setting a Python exception, by a lookup that returns a
// reference and so has no error value to return; call_guarded passes the
// exception on.
struct PythonErrorSet {};

// Runs `impl(Ref& result) -> Err` and returns the new object, or null with a
// Python exception set.
template <class Impl>
PyObject* call_guarded(Impl&& impl) noexcept {
  try {
    Ref result;
    const Err e = impl(result);
    if (e) {
      e.raise();
      return nullptr;
    }
    if (!result) {
      raise_internal_failure("a binding implementation returned no object");
      return nullptr;
    }
    return result.release();
  } catch (const PythonErrorSet&) {
    if (!PyErr_Occurred()) raise_internal_failure("an error was reported without a Python exception");
  } catch (const ovira::InternalError& e) {
    raise_internal_failure(e.what);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_internal_failure(e.what());
  } catch (...) {
    raise_internal_failure(nullptr);
  }
  return nullptr;
}

}  // namespace ovira::py
