#include "common/vec.hpp"

#include <atomic>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace ovira {

void advise_large_buffer(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kLarge = std::size_t{1} << 22;  // 4 MiB
  constexpr std::uintptr_t kPage = 4096;
  if (bytes < kLarge) return;
  // The whole pages inside the block; a failed hint changes nothing.
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

namespace detail {
// The values follow the head, each vector's part starting on a 64-byte
// boundary of the block (malloc gives the block itself 16).
struct OutBlock {
  std::atomic<std::size_t> refs;
};
}  // namespace detail

namespace {

constexpr std::size_t kHead = 64;                   // bytes before the first part
constexpr std::size_t kAlign = 64 / sizeof(double);  // parts start on multiples of 8 values

// Values one part takes in the block (its size rounded up to kAlign); false
// when it does not fit a size_t.
bool part_len(std::size_t n, std::size_t& len) noexcept {
  if (n > (SIZE_MAX - kHead) / sizeof(double) - kAlign) return false;
  len = (n + kAlign - 1) / kAlign * kAlign;
  return true;
}

}  // namespace

OutVec::OutVec(std::size_t n) {
  const std::size_t sizes[1] = {n};
  std::vector<OutVec> one = set(sizes);
  *this = std::move(one[0]);
}

std::vector<OutVec> OutVec::set(std::span<const std::size_t> sizes) {
  std::vector<OutVec> out(sizes.size());
  std::size_t total = 0, parts = 0;
  for (std::size_t n : sizes) {
    if (!n) continue;
    std::size_t len = 0;
    if (!part_len(n, len) || len > (SIZE_MAX - kHead) / sizeof(double) - total) throw std::bad_alloc();
    total += len;
    ++parts;
  }
  if (!parts) return out;
  const std::size_t bytes = kHead + total * sizeof(double);
  void* raw = std::malloc(bytes);
  if (!raw) throw std::bad_alloc();
  advise_large_buffer(raw, bytes);
  auto* block = ::new (raw) detail::OutBlock{parts};
  double* at = reinterpret_cast<double*>(static_cast<unsigned char*>(raw) + kHead);
  for (std::size_t m = 0; m < sizes.size(); ++m) {
    if (!sizes[m]) continue;
    std::size_t len = 0;
    part_len(sizes[m], len);
    out[m].p_ = at;
    out[m].n_ = sizes[m];
    out[m].block_ = block;
    at += len;
  }
  return out;
}

void OutVec::drop(void* token, std::size_t refs) noexcept {
  if (!token || !refs) return;
  auto* block = static_cast<detail::OutBlock*>(token);
  // References are only ever given back, never taken after the block is made:
  // a count equal to the caller's own is freed without a read-modify-write.
  if (block->refs.load(std::memory_order_acquire) == refs ||
      block->refs.fetch_sub(refs, std::memory_order_acq_rel) == refs) {
    block->~OutBlock();
    std::free(block);
  }
}

}  // namespace ovira
