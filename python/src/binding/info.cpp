/*
 * Turns a static IndicatorInfo record into a new Python dict of str values, lists of str and a
 * list of group dicts. name_of gives the text for each enum, names_list turns a Names into a list,
 * and group_dict builds one dict per display group. Every value goes through set_item, which takes
 * over the new reference, so a failed allocation passes its null straight in. Any failure returns
 * null with the Python exception left set, and the Ref holders release whatever was already built.
 */
#include "binding/info.hpp"

namespace ovira::py {

const char* name_of(IndicatorType t) noexcept {
  switch (t) {
    case IndicatorType::Trend: return "Trend";
    case IndicatorType::Momentum: return "Momentum";
    case IndicatorType::Volume: return "Volume";
    case IndicatorType::Volatility: return "Volatility";
    case IndicatorType::Price: return "Price";
    case IndicatorType::Cycle: return "Cycle";
    case IndicatorType::CandleStick: return "CandleStick";
    case IndicatorType::Math: return "Math";
    case IndicatorType::Other: return "Other";
  }
  // Reached only for a value outside the listed enumerators, such as an out-of-range integer cast
  // to the enum.
  return "Other";
}

const char* name_of(DisplayType t) noexcept {
  switch (t) {
    case DisplayType::Overlay: return "Overlay";
    case DisplayType::Indicator: return "Indicator";
    case DisplayType::Volume: return "Volume";
    case DisplayType::Price: return "Price";
  }
  // Same fallback for an out-of-range DisplayType value.
  return "Overlay";
}

namespace {

PyObject* names_list(const Names& n) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(n.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < n.size(); ++i) {
    PyObject* s = PyUnicode_FromString(n[i]);
    if (!s) return nullptr;
    // SET_ITEM steals s. If a later string fails, the Ref frees a list whose remaining slots are
    // still null, which list deallocation tolerates.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list.release();
}

// Stores `value` (a new reference, or null after a failure) under `key`.
bool set_item(PyObject* dict, const char* key, PyObject* value) {
  // Wrapping first means the value is released on every return path, including a failed key.
  // PyDict_SetItem adds its own reference, so this one is dropped after storing.
  Ref v(value);
  if (!v) return false;
  Ref k(PyUnicode_FromString(key));
  if (!k) return false;
  return PyDict_SetItem(dict, k.get(), v.get()) == 0;
}

PyObject* group_dict(const DisplayGroup& g) {
  Ref d(PyDict_New());
  if (!d) return nullptr;
  if (!set_item(d.get(), "id", PyUnicode_FromString(g.id))) return nullptr;
  if (!set_item(d.get(), "label", PyUnicode_FromString(g.label))) return nullptr;
  if (!set_item(d.get(), "display_type", PyUnicode_FromString(name_of(g.display_type)))) return nullptr;
  if (!set_item(d.get(), "outputs", names_list(g.outputs))) return nullptr;
  // A null offset becomes None, incremented because set_item consumes one reference.
  PyObject* offset = g.offset ? PyUnicode_FromString(g.offset) : (Py_INCREF(Py_None), Py_None);
  if (!set_item(d.get(), "offset", offset)) return nullptr;
  return d.release();
}

}  // namespace

PyObject* build_info_dict(const IndicatorInfo& info) {
  Ref d(PyDict_New());
  if (!d) return nullptr;
  if (!set_item(d.get(), "name", PyUnicode_FromString(info.name))) return nullptr;
  if (!set_item(d.get(), "full_name", PyUnicode_FromString(info.full_name))) return nullptr;
  if (!set_item(d.get(), "indicator_type", PyUnicode_FromString(name_of(info.indicator_type)))) return nullptr;
  if (!set_item(d.get(), "inputs", names_list(info.inputs))) return nullptr;
  if (!set_item(d.get(), "options", names_list(info.options))) return nullptr;
  if (!set_item(d.get(), "outputs", names_list(info.outputs))) return nullptr;
  if (!set_item(d.get(), "optional_outputs", names_list(info.optional_outputs))) return nullptr;

  Ref groups(PyList_New(0));
  if (!groups) return nullptr;
  for (std::size_t i = 0; i < info.display_groups.size(); ++i) {
    Ref g(group_dict(info.display_groups[i]));
    // PyList_Append does not steal, so g's reference is dropped at the end of each iteration.
    if (!g || PyList_Append(groups.get(), g.get()) < 0) return nullptr;
  }
  // release() hands the list's reference to set_item, which releases it once the dict holds it.
  if (!set_item(d.get(), "display_groups", groups.release())) return nullptr;
  return d.release();
}

}  // namespace ovira::py
