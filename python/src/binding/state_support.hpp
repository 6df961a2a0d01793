#pragma once
// What every State class shares: the use flag with its two refusals, and the
// pickling support (a registry of restorers by class name and the module's
// reconstructor function, which is not part of any public list).
#include <atomic>
#include <cstddef>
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

// ---------------------------------------------------------------------------
// Module instances. Every Python object the binding keeps beyond a call (the
// State and ForecastType classes, the reconstructor function, the candlestick
// pattern dicts) belongs to one execution of the module body: a second
// `ovira` module in the process (importlib's module_from_spec and
// exec_module, a sub-interpreter's import) gets objects of its own, and
// nothing of one instance outlives it or is handed out by another.
//
// The top module's state holds them by slot. Slots are numbered once per
// process by key (a class name, or the name of a cache), so a class has the
// same slot in every instance. The submodules that the binding creates
// (`indicators`, each indicator's, `_testing`) hold their top module, so that
// a module function (whose __self__ is its submodule) finds its instance; a
// State or ForecastType class is created with its top module, so that a
// method finds its instance through its object's type.

inline constexpr std::size_t kMaxSlots = 256;  // 95 submodules, a class or two each

struct ModuleState {
  PyObject* restore_fn;           // ovira._restore_state of this instance
  PyObject* objects[kMaxSlots];   // by slot: classes and caches of this instance
};

// The slot of `key`, the same in every instance (numbered on first request;
// `key` must outlive the process, a string literal or a class name).
// kMaxSlots when every slot is taken.
std::size_t instance_slot(const char* key) noexcept;

// The state of a top module (the `ovira` module object). A module whose body
// failed has none until it is executed again: then a Python ImportError is
// set and PythonErrorSet thrown (passed on by call_guarded).
ModuleState& instance_state(PyObject* top);
// The instance of a submodule made by new_submodule.
ModuleState& submodule_instance(PyObject* submodule);
// The instance of a class made with its top module (PyType_FromModuleAndSpec).
ModuleState& type_instance(PyTypeObject* type);
// The top module of a submodule made by new_submodule (borrowed).
PyObject* submodule_top(PyObject* submodule);

// Stores `object` (a new reference, taken over) in slot `slot` of the
// instance; false with a Python exception set when the slot is out of range
// or taken. For the module body, which fills each slot once.
bool store_instance_object(ModuleState& inst, std::size_t slot, PyObject* object) noexcept;

// For objects made on first use: stores `made` (a new reference, taken over)
// in slot `slot` unless the slot was filled meanwhile (making it ran Python
// code, a finalizer or another thread, that made and stored one first), in
// which case `made` is dropped. Returns the slot's object (borrowed), or null
// with a Python exception set when the slot is out of range.
PyObject* store_first(ModuleState& inst, std::size_t slot, PyObject* made) noexcept;

// A new, empty submodule named `name` that belongs to the instance of `top`
// (no docstring, not entered in sys.modules). `def` is the submodule's own
// static record from submodule_def.
PyObject* new_submodule(PyModuleDef& def, PyObject* top);
PyModuleDef submodule_def(const char* name) noexcept;

// The traverse and clear functions of the top module's definition.
int traverse_instance(PyObject* top, visitproc visit, void* arg);
int clear_instance(PyObject* top);
void free_instance(void* top);

// Builds a new State object of one class of `inst` from a state dict
// {"inner": text} (with that class's own error texts).
using RestoreFn = Err (*)(ModuleState& inst, PyObject* state_dict, Ref& out);

// Called once per class; false when the registry is full.
bool register_restorer(const char* class_name, RestoreFn fn) noexcept;

// The reconstructor `ovira._restore_state(class_name, state)` that the State
// classes' __reduce__ names: one function object per instance, bound to the
// top module, held in its state and set as its attribute by the module body.
PyMethodDef* restore_state_def();

}  // namespace ovira::py
