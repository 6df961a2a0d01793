#pragma once
// What every State class shares: the use flag with its two refusals, and the
// pickling support (a registry of restorers by class name and the module's
// reconstructor function, which is not part of any public list).
#include <atomic>
#include <cstdint>

#include "binding/py.hpp"

namespace ovira::py {

inline constexpr const char* kInUseText = "Already borrowed";
inline constexpr const char* kExclusiveUseText = "Already mutably borrowed";

// The use flag of a State object: 0 free, n > 0 while n shared uses run, -1
// while one exclusive use runs. Within one thread it guards against re-entry
// from Python code that runs during a method (a sequence's iteration, a
// number's conversion) and uses the same object.
using UseFlag = std::atomic<std::intptr_t>;

class ExclusiveUse {
 public:
  explicit ExclusiveUse(UseFlag& f) : f_(f) {}
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;
  Err take() {
    std::intptr_t expected = 0;
    if (!f_.compare_exchange_strong(expected, -1)) return runtime_error(kInUseText);
    held_ = true;
    return {};
  }
  ~ExclusiveUse() {
    if (held_) f_.store(0);
  }

 private:
  UseFlag& f_;
  bool held_ = false;
};

class SharedUse {
 public:
  explicit SharedUse(UseFlag& f) : f_(f) {}
  SharedUse(const SharedUse&) = delete;
  SharedUse& operator=(const SharedUse&) = delete;
  Err take() {
    std::intptr_t cur = f_.load();
    do {
      if (cur == -1) return runtime_error(kExclusiveUseText);
    } while (!f_.compare_exchange_weak(cur, cur + 1));
    held_ = true;
    return {};
  }
  ~SharedUse() {
    if (held_) f_.fetch_sub(1);
  }

 private:
  UseFlag& f_;
  bool held_ = false;
};

// Builds a new State object of one class from a state dict {"inner": text}
// (with that class's own error texts).
using RestoreFn = Err (*)(PyObject* state_dict, Ref& out);

// Called once per class when its type object is created; false when the
// registry is full.
bool register_restorer(const char* class_name, RestoreFn fn) noexcept;

// The reconstructor `ovira._restore_state(class_name, state)` that the State
// classes' __reduce__ names. The module body creates the function object and
// hands it here; __reduce__ returns it (null before the module ran).
PyMethodDef* restore_state_def();
void set_restore_function(PyObject* fn);
PyObject* restore_function();

}  // namespace ovira::py
