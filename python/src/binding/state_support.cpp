/*
 * Keeps the process-wide registries of slot keys and restorers, and the bookkeeping that lets
 * State classes and submodules find their module instance. A class or cache takes its slot from
 * instance_slot and stores its object with store_instance_object or store_first. It is later
 * reached through instance_state, submodule_instance or type_instance. Pickled State objects come
 * back through _restore_state, which looks the class name up among the registered restorers.
 */
#include "binding/state_support.hpp"

#include <cstring>

#include "binding/args.hpp"
#include "binding/guard.hpp"

namespace ovira::py {
namespace {

// Process-wide tables of plain C data: which key has which slot, and which
// function rebuilds which class. Written under the interpreter lock only,
// the same for every instance.
const char* g_slot_keys[kMaxSlots];
// A key's index in g_slot_keys is its slot, so slots are handed out in order of first request and
// never reused.
std::size_t g_slot_count = 0;

struct Restorer {
  const char* name;
  RestoreFn fn;
};
// Filled in registration order and searched linearly by name.
Restorer g_restorers[kMaxSlots];
std::size_t g_restorer_count = 0;

// The state of a submodule made by new_submodule: its top module.
struct SubmoduleState {
  // A strong reference, taken in new_submodule and dropped by clear_submodule.
  PyObject* top;
};

// Reporting top to the garbage collector lets any cycle running through the top module be found
// and broken.
int traverse_submodule(PyObject* m, visitproc visit, void* arg) {
  auto* s = static_cast<SubmoduleState*>(PyModule_GetState(m));
  if (s) Py_VISIT(s->top);
  return 0;
}

int clear_submodule(PyObject* m) {
  auto* s = static_cast<SubmoduleState*>(PyModule_GetState(m));
  if (s) Py_CLEAR(s->top);
  return 0;
}

// The free hook receives the module object itself, so it reuses clear_submodule, and Py_CLEAR
// makes a second clear harmless.
void free_submodule(void* m) { clear_submodule(static_cast<PyObject*>(m)); }

constexpr const char* kRestoreParams[] = {"class_name", "state"};
constexpr ParamSpec kRestoreSpec{"_restore_state", nullptr, kRestoreParams, 2, 2};

Err restore_impl(PyObject* self, Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* slots[2];
  OVIRA_TRY(bind_arguments(kRestoreSpec, args, nargs, kwnames, slots));
  if (!PyUnicode_Check(slots[0]))
    return type_error(format("argument 'class_name': {}", not_instance_text(slots[0], "str")));
  Py_ssize_t n = 0;
  const char* name = PyUnicode_AsUTF8AndSize(slots[0], &n);
  if (!name) return Err::pending();
  // Matched by length and bytes because the Python name carries an explicit length: "AdState" with
  // n 7 matches only a stored name of exactly those seven bytes.
  for (std::size_t i = 0; i < g_restorer_count; ++i)
    if (std::strlen(g_restorers[i].name) == static_cast<std::size_t>(n) &&
        std::memcmp(g_restorers[i].name, name, static_cast<std::size_t>(n)) == 0)
      return g_restorers[i].fn(instance_state(self), slots[1], out);
  return value_error(format("No ovira state class named '{}'", std::string_view(name, static_cast<std::size_t>(n))));
}

PyObject* restore_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&](Ref& out) { return restore_impl(self, out, args, nargs, kwnames); });
}

PyMethodDef g_restore_def = {
    "_restore_state", as_cfunction(restore_entry), METH_FASTCALL | METH_KEYWORDS,
    "_restore_state(class_name, state)\n--\n\n"
    "Rebuild a State object from the dict of its __getstate__ (used by pickle and copy)."};

}  // namespace

std::size_t instance_slot(const char* key) noexcept {
  for (std::size_t i = 0; i < g_slot_count; ++i)
    if (std::strcmp(g_slot_keys[i], key) == 0) return i;
  // A new key that arrives when all slots are taken gets kMaxSlots, which both store functions
  // reject.
  if (g_slot_count == kMaxSlots) return kMaxSlots;
  g_slot_keys[g_slot_count] = key;
  return g_slot_count++;
}

ModuleState& instance_state(PyObject* top) {
  auto* s = static_cast<ModuleState*>(PyModule_GetState(top));
  if (!s) {
    PyErr_SetString(PyExc_ImportError, "this ovira module failed to initialise: import it again");
    throw PythonErrorSet{};
  }
  return *s;
}

PyObject* submodule_top(PyObject* submodule) {
  auto* s = static_cast<SubmoduleState*>(PyModule_GetState(submodule));
  OVIRA_CHECK(s != nullptr && s->top != nullptr);
  return s->top;
}

ModuleState& submodule_instance(PyObject* submodule) { return instance_state(submodule_top(submodule)); }

ModuleState& type_instance(PyTypeObject* type) {
  PyObject* top = PyType_GetModule(type);
  OVIRA_CHECK(top != nullptr);
  return instance_state(top);
}

bool store_instance_object(ModuleState& inst, std::size_t slot, PyObject* object) noexcept {
  // A taken slot is an error too, and object is dropped either way, so the caller never keeps
  // ownership after the call.
  if (slot >= kMaxSlots || inst.objects[slot]) {
    Py_XDECREF(object);
    PyErr_SetString(PyExc_RuntimeError, "too many ovira classes, or one class added twice");
    return false;
  }
  inst.objects[slot] = object;
  return true;
}

PyObject* store_first(ModuleState& inst, std::size_t slot, PyObject* made) noexcept {
  if (slot >= kMaxSlots) {
    Py_XDECREF(made);
    PyErr_SetString(PyExc_RuntimeError, "too many ovira classes, or one class added twice");
    return nullptr;
  }
  // The earlier object wins: the one just made is dropped and the stored one returned.
  if (inst.objects[slot]) Py_XDECREF(made);
  else inst.objects[slot] = made;
  return inst.objects[slot];
}

PyModuleDef submodule_def(const char* name) noexcept {
  return PyModuleDef{PyModuleDef_HEAD_INIT,
                     name,                              // m_name
                     nullptr,                           // m_doc
                     sizeof(SubmoduleState),            // m_size
                     nullptr,                           // m_methods
                     nullptr,                           // m_slots
                     traverse_submodule, clear_submodule, free_submodule};
}

PyObject* new_submodule(PyModuleDef& def, PyObject* top) {
  Ref m(PyModule_Create(&def));
  if (!m) return nullptr;
  auto* s = static_cast<SubmoduleState*>(PyModule_GetState(m.get()));
  OVIRA_CHECK(s != nullptr);
  Py_INCREF(top);
  s->top = top;
  return m.release();
}

int traverse_instance(PyObject* top, visitproc visit, void* arg) {
  auto* s = static_cast<ModuleState*>(PyModule_GetState(top));
  if (!s) return 0;
  Py_VISIT(s->restore_fn);
  for (PyObject* o : s->objects) Py_VISIT(o);
  return 0;
}

int clear_instance(PyObject* top) {
  auto* s = static_cast<ModuleState*>(PyModule_GetState(top));
  if (!s) return 0;
  Py_CLEAR(s->restore_fn);
  // Py_CLEAR skips empty slots and leaves each cleared slot null.
  for (PyObject*& o : s->objects) Py_CLEAR(o);
  return 0;
}

void free_instance(void* top) { clear_instance(static_cast<PyObject*>(top)); }

bool register_restorer(const char* class_name, RestoreFn fn) noexcept {
  for (std::size_t i = 0; i < g_restorer_count; ++i)
    if (std::strcmp(g_restorers[i].name, class_name) == 0) {
      // A repeated name keeps its entry and takes the new function, so a class uses one entry
      // however many instances make it.
      g_restorers[i].fn = fn;
      return true;
    }
  if (g_restorer_count == kMaxSlots) return false;
  g_restorers[g_restorer_count++] = {class_name, fn};
  return true;
}

PyMethodDef* restore_state_def() { return &g_restore_def; }

}  // namespace ovira::py
