#include "binding/numpy.hpp"

#include <atomic>

#include "binding/guard.hpp"

// NPY_TARGET_VERSION (set by the build) keeps the module loadable with every
// NumPy from that version on, 1.x and 2.x alike, though it is compiled against
// NumPy 2 headers.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL OVIRA_ARRAY_API
#include <numpy/arrayobject.h>
#include <numpy/arrayscalars.h>

namespace ovira::py {
namespace {

// Set once NumPy's C API table (PyArray_API) and g_f64 are in place.
std::atomic<bool> g_numpy_ready{false};

// NumPy's float64 descriptor (one for the process), taken once when NumPy is
// imported rather than looked up for every output array (a one-bar call makes
// an array per output, and the lookup was a measurable part of each).
PyArray_Descr* g_f64 = nullptr;

constexpr const char* kMainInterpreterOnly = "NumPy arrays are available only in the main interpreter";

// Imports NumPy's C API. No lock is held: the import runs Python code (import
// hooks, finalizers of the collections it starts, other threads), and a call
// of ovira from that code on the same thread must neither wait for this one
// nor be refused. Such a call runs its own set-up, which either completes
// (the import it makes finishes NumPy's) or fails with the import's error;
// every set-up writes the same values, under the interpreter lock.
bool set_up_numpy() {
  if (_import_array() < 0) {
    // _import_array sets an ImportError naming the cause.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "numpy.core.multiarray failed to import");
    return false;
  }
  PyArray_Descr* f64 = PyArray_DescrFromType(NPY_DOUBLE);  // a new reference, kept for good
  if (!f64) return false;
  if (g_f64) Py_DECREF(f64);
  else g_f64 = f64;
  g_numpy_ready.store(true, std::memory_order_release);
  return true;
}

// The capsule that holds an output buffer's owner token; its destructor runs
// when the last array on the buffer is released and gives the token back
// (the outputs of one series share a block, freed with the last of them).
constexpr const char* kOwnerName = "ovira.output_buffer";

void drop_owned_buffer(PyObject* capsule) {
  void* token = PyCapsule_GetPointer(capsule, kOwnerName);
  if (token) OutVec::drop(token);
  else PyErr_Clear();
}

}  // namespace

bool ensure_numpy() {
  // NumPy does not support sub-interpreters and can be loaded only once per
  // process: importing it in a sub-interpreter would break it for the main
  // one, so arrays are refused there, whether or not NumPy is loaded.
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    PyErr_SetString(PyExc_RuntimeError, kMainInterpreterOnly);
    return false;
  }
  return g_numpy_ready.load(std::memory_order_acquire) || set_up_numpy();
}

bool is_f64_vector(PyObject* o) {
  if (!PyArray_Check(o)) return false;
  auto* a = reinterpret_cast<PyArrayObject*>(o);
  return PyArray_NDIM(a) == 1 && PyArray_TYPE(a) == NPY_DOUBLE && PyArray_ISNOTSWAPPED(a);
}

bool is_numpy_bool(PyObject* o, bool& value) {
  if (!PyArray_IsScalar(o, Bool)) return false;
  value = PyArrayScalar_VAL(o, Bool) != 0;
  return true;
}

Err series_view(PyObject* array, Series& out) {
  auto* a = reinterpret_cast<PyArrayObject*>(array);
  const npy_intp n = PyArray_SIZE(a);
  if (n == 0) {
    out = Series();
    return {};
  }
  const int f = PyArray_FLAGS(a);
  if (!(f & NPY_ARRAY_ALIGNED) || !(f & (NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_F_CONTIGUOUS)))
    return type_error("The given array is not contiguous or is misaligned.");
  out = Series(static_cast<const double*>(PyArray_DATA(a)), static_cast<std::size_t>(n));
  return {};
}

PyObject* array_from_vec(OutVec& v, BlockOwner* shared) {
  npy_intp dims[1] = {static_cast<npy_intp>(v.size())};
  if (v.empty()) {
    v = OutVec();
    return PyArray_SimpleNew(1, dims, NPY_DOUBLE);
  }
  double* p = v.data();
  void* token = v.release();
  PyObject* owner = nullptr;
  const bool same_block = shared && shared->owner && shared->token == token;
  if (same_block) {
    // The block's owner object already holds a reference: this one is given
    // back with the block's other spare ones (BlockOwner::reset).
    ++shared->spare;
    owner = shared->owner;
    Py_INCREF(owner);
  } else {
    if (shared) shared->reset();  // set again once the array holds the owner
    owner = PyCapsule_New(token, kOwnerName, drop_owned_buffer);
    if (!owner) {
      OutVec::drop(token);
      return nullptr;
    }
  }
  // PyArray_NewFromDescr steals the reference.
  Py_INCREF(g_f64);
  PyObject* arr = PyArray_NewFromDescr(&PyArray_Type, g_f64, 1, dims, nullptr, p, NPY_ARRAY_CARRAY, nullptr);
  if (!arr) {
    Py_DECREF(owner);  // frees the buffer
    return nullptr;
  }
  // Steals the owner, also on failure.
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(arr), owner) < 0) {
    Py_DECREF(arr);
    return nullptr;
  }
  if (shared && !same_block) {
    shared->token = token;
    shared->owner = owner;
  }
  return arr;
}

}  // namespace ovira::py
