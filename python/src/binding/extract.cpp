/*
 * Turns Python arguments (sequences of float64 arrays, of numbers, of booleans, or a str-to-str
 * dict) into C++ containers. Each sequence extractor runs a raw converter through for_each_item,
 * which walks an exact list or tuple directly and any other sequence through the iterator
 * protocol, handing each element to a per-element converter. Results are built in a local
 * container and moved into the output only on success. with_prefix rewrites any TypeError, whether
 * made here or raised by Python during a conversion, so that it names the parameter.
 */
#include "binding/extract.hpp"

#include "binding/numpy.hpp"

namespace ovira::py {
namespace {

// Replaces a TypeError (our own or a pending Python one) by one carrying the
// parameter prefix; other errors pass unchanged.
Err with_prefix(Err e, const char* param) {
  // Our own TypeError is rebuilt with the prefix, e.g. a text "'str' object is not an instance of
  // 'bool'" becomes "argument 'optional_outputs': 'str' object ...".
  if (e.kind() == Exc::Type) return type_error(format("argument '{}': {}", param, e.text()));
  // Only a pending TypeError is rewritten; Value and Runtime errors, and any other pending Python
  // exception, pass through as they are.
  if (e.kind() != Exc::Pending || !PyErr_ExceptionMatches(PyExc_TypeError)) return e;

#if PY_VERSION_HEX >= 0x030C0000
  // Taking the raised exception clears the error indicator, so a new TypeError can be set with
  // this one as its cause.
  Ref cause(PyErr_GetRaisedException());
#else
  // Before 3.12 the exception comes as a triple and may be unnormalized; normalizing yields an
  // instance, and the traceback is attached to it so the chained cause keeps it.
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  Ref cause(value);
#endif

  // "?" stays when str() of the cause fails; that failure is cleared so it does not replace the
  // exception being built.
  std::string text = "?";
  if (cause) {
    Ref s(PyObject_Str(cause.get()));
    Py_ssize_t n = 0;
    const char* p = s ? PyUnicode_AsUTF8AndSize(s.get(), &n) : nullptr;
    if (p) text.assign(p, static_cast<std::size_t>(n));
    else PyErr_Clear();
  }
  const std::string msg = format("argument '{}': {}", param, text);
  Ref exc(PyObject_CallFunction(PyExc_TypeError, "s#", msg.data(), static_cast<Py_ssize_t>(msg.size())));
  if (!exc) return Err::pending();
  // PyException_SetCause steals its argument, hence release; the original shows up as __cause__ of
  // the prefixed TypeError.
  if (cause) PyException_SetCause(exc.get(), cause.release());  // steals
  PyErr_SetObject(PyExc_TypeError, exc.get());
  return Err::pending();
}

// Steps 1 to 4 of every sequence extraction; `each(item)` converts one element
// (a borrowed reference, valid during the call of `each`).
template <class Reserve, class Each>
Err for_each_item(PyObject* o, Reserve&& reserve, Each&& each) {
  // A str is itself a sequence, so it must be refused before the sequence check would let it
  // through.
  if (PyUnicode_Check(o)) return type_error(kStrRefusal);
  if (!PySequence_Check(o)) return type_error(not_instance_text(o, "Sequence"));

  if (PyList_CheckExact(o)) {
    reserve(static_cast<std::size_t>(PyList_GET_SIZE(o)));
    // Re-read the size each step as the list's own iterator does: an element's
    // conversion may run Python code that changes the list.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(o); ++i) {
      Ref item = Ref::borrow(PyList_GET_ITEM(o, i));
      OVIRA_TRY(each(item.get()));
    }
    return {};
  }
  if (PyTuple_CheckExact(o)) {
    // A tuple cannot change size, so its length is read once, unlike the list above.
    const Py_ssize_t n = PyTuple_GET_SIZE(o);
    reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) OVIRA_TRY(each(PyTuple_GET_ITEM(o, i)));
    return {};
  }

  const Py_ssize_t hint = PyObject_Size(o);
  if (hint < 0) PyErr_Clear();  // the length only sizes the result
  else reserve(static_cast<std::size_t>(hint));
  Ref it(PyObject_GetIter(o));
  if (!it) return Err::pending();
  for (;;) {
    // PyIter_Next returns null both at the end and on error; PyErr_Occurred tells the two apart.
    Ref item(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return Err::pending();
      return {};
    }
    OVIRA_TRY(each(item.get()));
  }
}

Err array_element(PyObject* item, RefList& out) {
  if (!is_f64_vector(item)) return type_error(not_instance_text(item, kArrayTypeName));
  // The element is borrowed, so a new reference is taken before handing it to out.
  Py_INCREF(item);
  out.push_owned(item);
  return {};
}

Err float_element(PyObject* item, Floats& out) {
  double x;
  if (PyFloat_CheckExact(item)) {
    x = PyFloat_AS_DOUBLE(item);
  } else {
    // Non-float objects go through their float conversion; -1.0 is a legal value, so it counts as
    // failure only when an error is also set.
    x = PyFloat_AsDouble(item);
    if (x == -1.0 && PyErr_Occurred()) return Err::pending();
  }
  out.push_back(x);
  return {};
}

Err series_list_raw(PyObject* o, RefList& out) {
  return for_each_item(
      o, [&](std::size_t n) { out.reserve(n); }, [&](PyObject* item) { return array_element(item, out); });
}

Err floats_raw(PyObject* o, Floats& out) {
  return for_each_item(
      o, [&](std::size_t n) { out.reserve(n); }, [&](PyObject* item) { return float_element(item, out); });
}

}  // namespace

Err extract_series_list(PyObject* o, const char* param, RefList& out) {
  if (!ensure_numpy()) return Err::pending();
  RefList tmp;
  if (Err e = series_list_raw(o, tmp)) return with_prefix(std::move(e), param);
  out = std::move(tmp);
  return {};
}

Err extract_asset_lists(PyObject* o, const char* param, std::vector<RefList>& out) {
  if (!ensure_numpy()) return Err::pending();
  std::vector<RefList> tmp;
  Err e = for_each_item(
      o, [&](std::size_t n) { tmp.reserve(n); },
      [&](PyObject* item) {
        RefList inner;
        // A failure in any asset's inner sequence stops the walk; tmp is then dropped.
        OVIRA_TRY(series_list_raw(item, inner));
        tmp.push_back(std::move(inner));
        return Err();
      });
  if (e) return with_prefix(std::move(e), param);
  out = std::move(tmp);
  return {};
}

Err extract_floats(PyObject* o, const char* param, Floats& out) {
  Floats tmp;
  if (Err e = floats_raw(o, tmp)) return with_prefix(std::move(e), param);
  out = std::move(tmp);
  return {};
}

Err extract_float_lists(PyObject* o, const char* param, std::vector<Floats>& out) {
  std::vector<Floats> tmp;
  Err e = for_each_item(
      o, [&](std::size_t n) { tmp.reserve(n); },
      [&](PyObject* item) {
        Floats inner;
        OVIRA_TRY(floats_raw(item, inner));
        tmp.push_back(std::move(inner));
        return Err();
      });
  if (e) return with_prefix(std::move(e), param);
  out = std::move(tmp);
  return {};
}

Err extract_flags(PyObject* o, const char* param, FlagList& out) {
  out.present = false;
  out.values.clear();
  // Absent or None leaves present false and values empty without loading NumPy.
  if (!o || o == Py_None) return {};
  if (!ensure_numpy()) return Err::pending();
  SmallVec<bool, 8> tmp;
  Err e = for_each_item(
      o, [&](std::size_t n) { tmp.reserve(n); },
      [&](PyObject* item) {
        bool v = false;
        if (PyBool_Check(item)) v = item == Py_True;
        else if (!is_numpy_bool(item, v)) return type_error(not_instance_text(item, "bool"));
        tmp.push_back(v);
        return Err();
      });
  if (e) return with_prefix(std::move(e), param);
  out.values = std::move(tmp);
  out.present = true;
  return {};
}

Err extract_string_map(PyObject* o, const char* param, std::vector<StrEntry>& out) {
  if (!PyDict_Check(o)) return with_prefix(type_error(not_instance_text(o, "dict")), param);
  std::vector<StrEntry> tmp;
  tmp.reserve(static_cast<std::size_t>(PyDict_Size(o)));
  Py_ssize_t pos = 0;
  PyObject *k = nullptr, *v = nullptr;
  while (PyDict_Next(o, &pos, &k, &v)) {
    // The first non-str key or value ends the extraction; out is left as it was.
    if (!PyUnicode_Check(k)) return with_prefix(type_error(not_instance_text(k, "str")), param);
    if (!PyUnicode_Check(v)) return with_prefix(type_error(not_instance_text(v, "str")), param);
    Py_ssize_t kn = 0, vn = 0;
    const char* kp = PyUnicode_AsUTF8AndSize(k, &kn);
    if (!kp) return with_prefix(Err::pending(), param);
    const char* vp = PyUnicode_AsUTF8AndSize(v, &vn);
    if (!vp) return with_prefix(Err::pending(), param);
    // The views point into each str's UTF-8 buffer, not into copies.
    tmp.push_back({std::string_view(kp, static_cast<std::size_t>(kn)), std::string_view(vp, static_cast<std::size_t>(vn))});
  }
  out = std::move(tmp);
  return {};
}

}  // namespace ovira::py
