#pragma once
// The guarded entry: every Python-callable function and method runs its
// implementation through call_guarded, which raises the implementation's
// error value, turns an internal failure (ovira::InternalError or any other
// C++ exception) into the internal-failure exception and an allocation failure
// into MemoryError. No C++ exception ever crosses into the interpreter.
#include "binding/py.hpp"

#include <atomic>
#include <mutex>

#include "common/error.hpp"

namespace ovira::py {

// The internal-failure exception type: a direct subclass of BaseException, so
// `except Exception` does not catch it. One per interpreter, made on first
// use (borrowed; null with a Python exception set when it cannot be made).
PyObject* internal_failure_type();

// Sets the internal-failure exception with `what` (a fixed generic text when
// empty or null).
void raise_internal_failure(const char* what) noexcept;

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

// One-time setup of a process-wide interface of plain C data (the NumPy API
// table). Only one thread runs `init`; a thread
// that must wait for it gives up the interpreter lock while it waits, so two
// threads needing the same setup cannot block each other. `init` runs with
// the lock held and returns false with a Python exception set on failure (the
// next use tries again).
class Once {
 public:
  bool done() const noexcept { return done_.load(std::memory_order_acquire); }

  template <class Init>
  bool run(Init&& init) {
    if (done()) return true;
    if (!mu_.try_lock()) {
      Py_BEGIN_ALLOW_THREADS
      mu_.lock();
      Py_END_ALLOW_THREADS
    }
    std::lock_guard<std::mutex> hold(mu_, std::adopt_lock);
    if (done()) return true;
    if (!init()) return false;
    done_.store(true, std::memory_order_release);
    return true;
  }

 private:
  std::atomic<bool> done_{false};
  std::mutex mu_;
};

}  // namespace ovira::py
