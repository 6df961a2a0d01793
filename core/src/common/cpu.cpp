#include "common/cpu.hpp"

#include <atomic>

#include "common/lanes.hpp"

namespace ovira {

namespace {

bool cpu_has_fma() noexcept {
#if OVIRA_FMA_DISPATCH
  // Set only where the OS saves the vector state the instruction uses.
  __builtin_cpu_init();  // also called from static initialisation
  return __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

std::atomic<bool>& enabled_flag() noexcept {
  static std::atomic<bool> on{cpu_has_fma()};
  return on;
}

}  // namespace

#if OVIRA_FMA_LANES_SWITCH
namespace detail {
// The vector fused multiply-add of the lane operations (lanes.hpp, fmadd):
// the processor's, whichever kernel copy runs. Exact either way.
OVIRA_HIDDEN extern const bool g_fma_lanes = cpu_has_fma();
}  // namespace detail
#endif

bool fma_kernels_enabled() noexcept { return enabled_flag().load(std::memory_order_relaxed); }

void set_fma_kernels(bool on) noexcept { enabled_flag().store(on && cpu_has_fma(), std::memory_order_relaxed); }

}  // namespace ovira
