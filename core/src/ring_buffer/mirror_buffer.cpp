#include "ring_buffer/mirror_buffer.hpp"

#include "ring_buffer/ring_checks.hpp"

namespace ovira {

std::string MirrorBuffer::json_check() const {
  std::string p = rb_detail::check_ring(vals.size(), capacity, index, count, prev_idx, 2);
  if (!p.empty()) return p;
  const std::size_t c = static_cast<std::size_t>(capacity);
  for (std::size_t s = 0; s < c; ++s) {
    const double a = vals[s], b = vals[s + c];
    // null (NaN) in both halves is the same value written twice.
    if (!(a == b || (a != a && b != b)))
      return "`vals` slot " + std::to_string(s) + " differs from its mirror slot " + std::to_string(s + c);
  }
  return {};
}

}  // namespace ovira
