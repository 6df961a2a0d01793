#pragma once
// Module operations used at start-up. Each add first appends the name to the
// module's __all__ (created as an empty list when missing; TypeError when it
// is not a list), then sets the attribute. All return 0, or -1 with a Python
// exception set.
#include "binding/py.hpp"

namespace ovira::py {

int add_value(PyObject* module, const char* name, PyObject* value);
// A function object made from a static method record, bound to the module
// (__self__ the module, __module__ its name), added under its name.
int add_function(PyObject* module, PyMethodDef* def);
// Added under the part of the submodule's __name__ after its last '.'.
int add_submodule(PyObject* parent, PyObject* submodule);
// Added under the class's name.
int add_class(PyObject* module, PyTypeObject* type);

// A function object made from a method record, bound to `module`, not added.
PyObject* new_function(PyObject* module, PyMethodDef* def);

// A new class made from `spec` with its module `top` (PyType_FromModuleAndSpec),
// not added. Some interpreter versions fail it on an allocation failure
// without setting an exception: that is reported as MemoryError.
PyObject* new_class(PyObject* top, PyType_Spec* spec);

}  // namespace ovira::py
