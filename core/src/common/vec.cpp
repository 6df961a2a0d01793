#include "common/vec.hpp"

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

}  // namespace ovira
