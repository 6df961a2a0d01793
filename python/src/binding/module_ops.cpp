/*
 * Registers values on a module at start-up. Each add_* derives a short name and passes it to
 * add_value, which first records the name in __all__ through append_to_all and then sets the
 * attribute.
 */
#include "binding/module_ops.hpp"

namespace ovira::py {
namespace {

int append_to_all(PyObject* module, const char* name) {
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    // Only a missing __all__ is recovered from. Any other lookup error propagates.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all.reset(PyList_New(0));
    if (!all) return -1;
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  } else if (!PyList_Check(all.get())) {
    const std::string t = not_instance_text(all.get(), "list");
    PyErr_SetString(PyExc_TypeError, t.c_str());
    return -1;
  }
  Ref s(PyUnicode_FromString(name));
  if (!s) return -1;
  return PyList_Append(all.get(), s.get());
}

}  // namespace

int add_value(PyObject* module, const char* name, PyObject* value) {
  // The name is appended before the attribute is set, so a failing setattr leaves the name in
  // __all__.
  if (append_to_all(module, name) < 0) return -1;
  return PyObject_SetAttrString(module, name, value);
}

PyObject* new_function(PyObject* module, PyMethodDef* def) {
  Ref modname(PyModule_GetNameObject(module));
  if (!modname) return nullptr;
  return PyCMethod_New(def, module, modname.get(), nullptr);
}

PyObject* new_class(PyObject* top, PyType_Spec* spec) {
  PyObject* t = PyType_FromModuleAndSpec(top, spec, nullptr);
  if (!t && !PyErr_Occurred()) PyErr_NoMemory();
  return t;
}

int add_function(PyObject* module, PyMethodDef* def) {
  Ref f(new_function(module, def));
  if (!f) return -1;
  // add_value does not steal the function, so the local reference is dropped once the module holds
  // its own.
  return add_value(module, def->ml_name, f.get());
}

int add_submodule(PyObject* parent, PyObject* submodule) {
  const char* full = PyModule_GetName(submodule);
  if (!full) return -1;
  const char* dot = std::strrchr(full, '.');
  // For example, "ovira.trend" gives "trend". A name without a dot is used whole.
  const std::string name = dot ? std::string(dot + 1) : std::string(full);
  return add_value(parent, name.c_str(), submodule);
}

int add_class(PyObject* module, PyTypeObject* type) {
  const char* full = type->tp_name;
  const char* dot = std::strrchr(full, '.');
  return add_value(module, dot ? dot + 1 : full, reinterpret_cast<PyObject*>(type));
}

}  // namespace ovira::py
