#pragma once
// OutVec: an output buffer of float64 values, allocated once at its final
// length and left uninitialised (every element is written by the
// computation). The binding hands it to NumPy without copying: release()
// gives up the vector's reference to its memory as an owner token, which
// keeps the memory alive until OutVec::drop(token).
//
// The outputs of one series share one block (OutVec::set): one allocation
// per series whatever the indicator's number of outputs. A fresh block is
// memory the kernel faults in page by page, so an indicator with three
// outputs of 8 MB each used to pay three times what one output costs, and
// the C library's allocator gives a large block back to the system (to be
// faulted in again on the next call) more readily when it comes in several
// pieces. The block is freed when the last vector or array on it goes: an
// array kept alone keeps its siblings' memory too, as a NumPy view does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace ovira {

// Large outputs are filled once, front to back, right after allocation: on
// Linux they ask for transparent huge pages (as NumPy does for its own large
// arrays), so filling a fresh 8 MB output takes a few page faults instead of
// two thousand. Elsewhere, and for small outputs, it does nothing.
void advise_large_buffer(void* p, std::size_t bytes) noexcept;

namespace detail {
// The head of a block: the number of vectors and owner tokens on it.
struct OutBlock;
}  // namespace detail

class OutVec {
 public:
  OutVec() = default;
  // A vector of n values with a block of its own.
  explicit OutVec(std::size_t n);
  // The outputs of one series: a vector of sizes[m] values per entry, every
  // non-empty one in one shared block (empty ones hold no memory).
  static std::vector<OutVec> set(std::span<const std::size_t> sizes);

  OutVec(const OutVec&) = delete;
  OutVec& operator=(const OutVec&) = delete;
  OutVec(OutVec&& o) noexcept
      : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)), block_(std::exchange(o.block_, nullptr)) {}
  OutVec& operator=(OutVec&& o) noexcept {
    if (this != &o) {
      drop(block_);
      p_ = std::exchange(o.p_, nullptr);
      n_ = std::exchange(o.n_, 0);
      block_ = std::exchange(o.block_, nullptr);
    }
    return *this;
  }
  ~OutVec() { drop(block_); }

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

  // Gives up the vector's reference to its memory (read data() first): the
  // memory stays valid until drop(token). The vector is left empty; an empty
  // vector gives a null token.
  void* release() noexcept {
    p_ = nullptr;
    n_ = 0;
    return std::exchange(block_, nullptr);
  }
  // Gives back `refs` references taken by release() on one block (one atomic
  // operation for all of them); the last one frees the block. Null or none
  // does nothing.
  static void drop(void* token, std::size_t refs = 1) noexcept;

 private:
  double* p_ = nullptr;
  std::size_t n_ = 0;
  detail::OutBlock* block_ = nullptr;
};

}  // namespace ovira
