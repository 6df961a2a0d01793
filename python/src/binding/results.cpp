/*
 * Turns the core's output buffers into a Python list of NumPy arrays, builds binding errors from
 * core error kinds, and packs two references into a tuple.
 */
#include "binding/results.hpp"

#include "binding/numpy.hpp"

namespace ovira::py {

PyObject* outputs_to_list(std::vector<OutVec>& outputs, std::size_t n_main, std::size_t n_optional, Flags flags,
                          WantedFn wanted) {
  OVIRA_CHECK(outputs.size() == n_main + n_optional);
  if (!ensure_numpy()) return nullptr;
  const std::size_t n = outputs.size();
  // Which outputs are kept is decided before anything is built.
  SmallVec<bool, 16> keep;
  keep.reserve(n);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Main outputs are always kept, and an optional one is kept if it is non-empty or wanted; with
    // n_main 1 and n_optional 3, index 2 is optional j = 1.
    const bool k = i < n_main || !outputs[i].empty() || wanted(flags, i - n_main);
    keep.push_back(k);
    kept += k;
  }
  Ref list(PyList_New(static_cast<Py_ssize_t>(kept)));
  if (!list) return nullptr;
  Py_ssize_t at = 0;
  BlockOwner shared;  // the outputs of a series share one block, and one owner
  for (std::size_t i = 0; i < n; ++i) {
    if (!keep[i]) {
      // The buffer of a dropped output is reset to an empty OutVec.
      outputs[i] = OutVec();
      continue;
    }
    PyObject* arr = array_from_vec(outputs[i], &shared);
    // The list already holds the arrays placed so far, and Ref releases them with it.
    if (!arr) return nullptr;
    PyList_SET_ITEM(list.get(), at++, arr);
  }
  return list.release();
}

Err kind_error(const ErrorText& t, IndicatorError kind) {
  return Err(t.type, format(t.pattern, t.form == KindForm::Name ? error_name(kind) : error_text(kind)));
}

PyObject* pair(Ref a, Ref b) {
  PyObject* t = PyTuple_New(2);
  if (!t) return nullptr;
  PyTuple_SET_ITEM(t, 0, a.release());
  PyTuple_SET_ITEM(t, 1, b.release());
  return t;
}

}  // namespace ovira::py
