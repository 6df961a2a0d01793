#pragma once
// The thin layer over the CPython C API that the rest of the binding builds
// on: owned references, small inline vectors, message formatting and the
// error value that implementations return instead of raising.
//
// Python.h must come before any standard header.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ovira::py {

// ---------------------------------------------------------------------------
// Owned reference: releases its object when it goes out of scope, so that
// every object made before a failure (an error value or a C++ exception
// unwinding to the guard) is released.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* owned) noexcept : p_(owned) {}
  static Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      PyObject* old = std::exchange(p_, std::exchange(o.p_, nullptr));
      Py_XDECREF(old);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  void reset(PyObject* owned = nullptr) noexcept {
    PyObject* old = std::exchange(p_, owned);
    Py_XDECREF(old);
  }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// ---------------------------------------------------------------------------
// A vector of trivially copyable values that keeps its first N elements inline,
// so the usual argument sizes (a few arrays, a few options) cost no heap
// allocation per call.
template <class T, std::size_t N>
class SmallVec {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SmallVec() = default;
  SmallVec(const SmallVec&) = delete;
  SmallVec& operator=(const SmallVec&) = delete;
  SmallVec(SmallVec&& o) noexcept { take(o); }
  SmallVec& operator=(SmallVec&& o) noexcept {
    if (this != &o) {
      free_heap();
      take(o);
    }
    return *this;
  }
  ~SmallVec() { free_heap(); }

  void reserve(std::size_t cap) {
    if (cap <= cap_) return;
    T* q = static_cast<T*>(std::malloc(cap * sizeof(T)));
    if (!q) throw std::bad_alloc();
    if (n_) std::memcpy(q, p_, n_ * sizeof(T));
    free_heap();
    p_ = q;
    cap_ = cap;
  }
  void push_back(T v) {
    if (n_ == cap_) reserve(cap_ * 2);
    p_[n_++] = v;
  }
  void pop_back() noexcept { --n_; }
  void clear() noexcept { n_ = 0; }

  T* data() noexcept { return p_; }
  const T* data() const noexcept { return p_; }
  std::size_t size() const noexcept { return n_; }
  bool empty() const noexcept { return n_ == 0; }
  T& operator[](std::size_t i) noexcept { return p_[i]; }
  const T& operator[](std::size_t i) const noexcept { return p_[i]; }
  T* begin() noexcept { return p_; }
  T* end() noexcept { return p_ + n_; }
  const T* begin() const noexcept { return p_; }
  const T* end() const noexcept { return p_ + n_; }

 private:
  void free_heap() noexcept {
    if (p_ != buf_) std::free(p_);
    p_ = buf_;
    cap_ = N;
  }
  void take(SmallVec& o) noexcept {
    n_ = o.n_;
    if (o.p_ == o.buf_) {
      p_ = buf_;
      cap_ = N;
      if (n_) std::memcpy(buf_, o.buf_, n_ * sizeof(T));
    } else {
      p_ = o.p_;
      cap_ = o.cap_;
      o.p_ = o.buf_;
      o.cap_ = N;
    }
    o.n_ = 0;
  }

  T buf_[N];
  T* p_ = buf_;
  std::size_t n_ = 0;
  std::size_t cap_ = N;
};

// A list of owned references (input arrays borrowed for one call): the
// objects are held until the call ends, whatever Python code runs meanwhile.
class RefList {
 public:
  RefList() = default;
  RefList(RefList&&) noexcept = default;
  RefList& operator=(RefList&& o) noexcept {
    if (this != &o) {
      release_all();
      v_ = std::move(o.v_);
    }
    return *this;
  }
  ~RefList() { release_all(); }

  void reserve(std::size_t n) { v_.reserve(n); }
  // Takes over one reference.
  void push_owned(PyObject* p) {
    try {
      v_.push_back(p);
    } catch (...) {
      Py_DECREF(p);
      throw;
    }
  }
  std::size_t size() const noexcept { return v_.size(); }
  PyObject* operator[](std::size_t i) const noexcept { return v_[i]; }

 private:
  void release_all() noexcept {
    for (PyObject* p : v_) Py_DECREF(p);
    v_.clear();
  }
  SmallVec<PyObject*, 6> v_;
};

// ---------------------------------------------------------------------------
// "{}" placeholders filled in order; integers in decimal, texts as they are.
namespace detail {
inline void fmt_arg(std::string& out, std::string_view s) { out.append(s); }
inline void fmt_arg(std::string& out, const char* s) { out.append(s); }
inline void fmt_arg(std::string& out, const std::string& s) { out.append(s); }
template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
void fmt_arg(std::string& out, I v) {
  out.append(std::to_string(v));
}
inline void fmt_rest(std::string& out, std::string_view pat) { out.append(pat); }
template <class A, class... R>
void fmt_rest(std::string& out, std::string_view pat, const A& a, const R&... r) {
  const std::size_t k = pat.find("{}");
  if (k == std::string_view::npos) {
    out.append(pat);
    return;
  }
  out.append(pat.substr(0, k));
  fmt_arg(out, a);
  fmt_rest(out, pat.substr(k + 2), r...);
}
}  // namespace detail

template <class... A>
std::string format(std::string_view pattern, const A&... args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  detail::fmt_rest(out, pattern, args...);
  return out;
}

// ---------------------------------------------------------------------------
// The binding's error value: an exception kind and its text, or a Python
// exception that is already set (Pending). The exception object is built only
// when the error reaches the interpreter (raise()).
enum class Exc : std::uint8_t { None, Type, Value, Runtime, Pending };

class [[nodiscard]] Err {
 public:
  Err() = default;
  Err(Exc kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  static Err pending() { return Err(Exc::Pending, {}); }

  bool ok() const noexcept { return kind_ == Exc::None; }
  explicit operator bool() const noexcept { return kind_ != Exc::None; }  // true when failed
  Exc kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }

  // Sets the Python exception (a Pending error is already set).
  void raise() const;
  // Forgets the error; a Pending Python exception is cleared.
  void discard() const;

 private:
  Exc kind_ = Exc::None;
  std::string text_;
};

inline Err type_error(std::string t) { return Err(Exc::Type, std::move(t)); }
inline Err value_error(std::string t) { return Err(Exc::Value, std::move(t)); }
inline Err runtime_error(std::string t) { return Err(Exc::Runtime, std::move(t)); }

#define OVIRA_TRY(expr)                     \
  do {                                      \
    if (::ovira::py::Err e_ = (expr)) return e_; \
  } while (0)

// Short name of an object's type for messages ("list", "ndarray", "float32").
std::string type_name(PyObject* o);
// "'{}' object is not an instance of '{}'" ("'None' is not an instance of '{}'"
// for None).
std::string not_instance_text(PyObject* o, std::string_view expected);

// New str from UTF-8 text.
inline PyObject* new_str(std::string_view s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// Function-pointer casts for method tables (the interpreter calls each entry
// with the signature its flags announce).
template <class F>
PyCFunction as_cfunction(F* f) noexcept {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f));
}

}  // namespace ovira::py
