#pragma once
// OutVec: an owned float64 buffer, allocated once at its final length and
// left uninitialised (every element is written by the computation). The
// binding hands the buffer to NumPy without copying: release() gives up
// ownership of the pointer, which is then freed with free_vec().
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>

namespace ovira {

// Large outputs are filled once, front to back, right after allocation: on
// Linux they ask for transparent huge pages (as NumPy does for its own large
// arrays), so filling a fresh 8 MB output takes a few page faults instead of
// two thousand. Elsewhere, and for small outputs, it does nothing.
void advise_large_buffer(void* p, std::size_t bytes) noexcept;

class OutVec {
 public:
  OutVec() = default;
  explicit OutVec(std::size_t n) : n_(n) {
    if (n) {
      if (n > SIZE_MAX / sizeof(double)) throw std::bad_alloc();
      p_ = static_cast<double*>(std::malloc(n * sizeof(double)));
      if (!p_) throw std::bad_alloc();
      advise_large_buffer(p_, n * sizeof(double));
    }
  }
  OutVec(const OutVec&) = delete;
  OutVec& operator=(const OutVec&) = delete;
  OutVec(OutVec&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
  OutVec& operator=(OutVec&& o) noexcept {
    if (this != &o) {
      std::free(p_);
      p_ = std::exchange(o.p_, nullptr);
      n_ = std::exchange(o.n_, 0);
    }
    return *this;
  }
  ~OutVec() { std::free(p_); }

  double* data() noexcept { return p_; }
  const double* data() const noexcept { return p_; }
  std::size_t size() const noexcept { return n_; }
  bool empty() const noexcept { return n_ == 0; }
  double& operator[](std::size_t i) noexcept { return p_[i]; }
  double operator[](std::size_t i) const noexcept { return p_[i]; }
  double* begin() noexcept { return p_; }
  double* end() noexcept { return p_ + n_; }
  const double* begin() const noexcept { return p_; }
  const double* end() const noexcept { return p_ + n_; }
  std::span<double> span() noexcept { return {p_, n_}; }
  std::span<const double> view() const noexcept { return {p_, n_}; }

  // Gives up ownership; the caller frees with free_vec().
  double* release() noexcept {
    n_ = 0;
    return std::exchange(p_, nullptr);
  }
  static void free_vec(double* p) noexcept { std::free(p); }

 private:
  double* p_ = nullptr;
  std::size_t n_ = 0;
};

}  // namespace ovira
