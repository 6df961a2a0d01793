#include "binding/state_support.hpp"

#include <cstring>

#include "binding/args.hpp"
#include "binding/guard.hpp"

namespace ovira::py {
namespace {

struct Restorer {
  const char* name;
  RestoreFn fn;
};
// 95 submodules, a class or two each; written under the interpreter lock only.
constexpr std::size_t kMaxRestorers = 256;
Restorer g_restorers[kMaxRestorers];
std::size_t g_restorer_count = 0;
PyObject* g_restore_fn = nullptr;

constexpr const char* kRestoreParams[] = {"class_name", "state"};
constexpr ParamSpec kRestoreSpec{"_restore_state", nullptr, kRestoreParams, 2, 2};

Err restore_impl(Ref& out, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* slots[2];
  OVIRA_TRY(bind_arguments(kRestoreSpec, args, nargs, kwnames, slots));
  if (!PyUnicode_Check(slots[0]))
    return type_error(format("argument 'class_name': {}", not_instance_text(slots[0], "str")));
  Py_ssize_t n = 0;
  const char* name = PyUnicode_AsUTF8AndSize(slots[0], &n);
  if (!name) return Err::pending();
  for (std::size_t i = 0; i < g_restorer_count; ++i)
    if (std::strlen(g_restorers[i].name) == static_cast<std::size_t>(n) &&
        std::memcmp(g_restorers[i].name, name, static_cast<std::size_t>(n)) == 0)
      return g_restorers[i].fn(slots[1], out);
  return value_error(format("No ovira state class named '{}'", std::string_view(name, static_cast<std::size_t>(n))));
}

PyObject* restore_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_guarded([&](Ref& out) { return restore_impl(out, args, nargs, kwnames); });
}

PyMethodDef g_restore_def = {
    "_restore_state", as_cfunction(restore_entry), METH_FASTCALL | METH_KEYWORDS,
    "_restore_state(class_name, state)\n--\n\n"
    "Rebuild a State object from the dict of its __getstate__ (used by pickle and copy)."};

}  // namespace

bool register_restorer(const char* class_name, RestoreFn fn) noexcept {
  for (std::size_t i = 0; i < g_restorer_count; ++i)
    if (std::strcmp(g_restorers[i].name, class_name) == 0) {
      g_restorers[i].fn = fn;
      return true;
    }
  if (g_restorer_count == kMaxRestorers) return false;
  g_restorers[g_restorer_count++] = {class_name, fn};
  return true;
}

PyMethodDef* restore_state_def() { return &g_restore_def; }

void set_restore_function(PyObject* fn) {
  Py_XINCREF(fn);
  PyObject* old = g_restore_fn;
  g_restore_fn = fn;
  Py_XDECREF(old);
}

PyObject* restore_function() { return g_restore_fn; }

}  // namespace ovira::py
