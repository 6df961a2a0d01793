#pragma once
// The NumPy array binding. Only numpy.cpp includes the NumPy headers; the rest
// of the binding sees these few functions.
#include "binding/py.hpp"

#include "common/series.hpp"
#include "common/vec.hpp"

namespace ovira::py {

// Looks up the NumPy C API once per process (on first use). False with a
// Python exception set when NumPy cannot be imported, and in a
// sub-interpreter (RuntimeError: arrays are available only in the main
// interpreter; NumPy is never imported there).
bool ensure_numpy();

// A NumPy array with exactly one dimension whose elements are native-order
// float64 (subclasses of ndarray included). Requires ensure_numpy().
bool is_f64_vector(PyObject* o);
// The name printed for that type in "is not an instance of" texts.
inline constexpr const char* kArrayTypeName = "ndarray[float64, ndim=1]";

// The NumPy boolean scalar (numpy.bool_ / numpy.bool). Requires ensure_numpy().
bool is_numpy_bool(PyObject* o, bool& value);

// Read-only view of a one-dimensional float64 array for the duration of one
// call: empty for a zero-length array, else the array must be aligned and
// contiguous ("The given array is not contiguous or is misaligned.").
Err series_view(PyObject* array, Series& out);

// The owner object last made by array_from_vec for a block, so that the
// other outputs of the block share it (one per call of outputs_to_list).
// The references of those other outputs' vectors are given back together,
// in one operation on the block's count, when the next block begins or this
// goes out of scope.
struct BlockOwner {
  void* token = nullptr;
  PyObject* owner = nullptr;  // borrowed: held by the arrays made on it
  std::size_t spare = 0;      // references of `token` still to give back

  BlockOwner() = default;
  BlockOwner(const BlockOwner&) = delete;
  BlockOwner& operator=(const BlockOwner&) = delete;
  ~BlockOwner() { reset(); }
  // Gives back the spare references and forgets the block.
  void reset() noexcept {
    if (spare) OutVec::drop(token, spare);
    token = nullptr;
    owner = nullptr;
    spare = 0;
  }
};

// A new writeable one-dimensional float64 array over the vector's buffer,
// without copying: an owner object holding the buffer's reference becomes the
// array's base, so the buffer is freed with the last array or view on it (and
// on the other outputs sharing its block). Given `shared`, the arrays of one
// block share one owner object (one reference to the block). The vector
// is left empty. A zero-length vector gives a new empty array. Null with a
// Python exception set on failure (the buffer is then freed).
PyObject* array_from_vec(OutVec& v, BlockOwner* shared = nullptr);

}  // namespace ovira::py
