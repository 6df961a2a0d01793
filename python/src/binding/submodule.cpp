#include <string>

#include "binding/indicator.hpp"

namespace ovira::py {

int build_submodule(PyObject* parent, const char* name, std::span<PyMethodDef> records,
                    std::span<const TypeGetter> classes) {
  // Released on every path: a submodule not yet attached is destroyed.
  Ref m(new_module(name));
  if (!m) return -1;
  for (PyMethodDef& def : records)
    if (add_function(m.get(), &def) < 0) return -1;
  for (TypeGetter get : classes) {
    PyTypeObject* t = get();
    if (!t || add_class(m.get(), t) < 0) return -1;
  }
  return add_submodule(parent, m.get());
}

}  // namespace ovira::py
