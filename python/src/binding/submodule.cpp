#include <string>

#include "binding/indicator.hpp"

namespace ovira::py {

int build_submodule(PyObject* parent, PyModuleDef& def, std::span<PyMethodDef> records,
                    std::span<const TypeMaker> classes) {
  PyObject* top = submodule_top(parent);
  // Released on every path: a submodule not yet attached is destroyed.
  Ref m(new_submodule(def, top));
  if (!m) return -1;
  for (PyMethodDef& rec : records)
    if (add_function(m.get(), &rec) < 0) return -1;
  for (TypeMaker make : classes) {
    PyTypeObject* t = make(top);
    if (!t || add_class(m.get(), t) < 0) return -1;
  }
  return add_submodule(parent, m.get());
}

}  // namespace ovira::py
