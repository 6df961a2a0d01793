#pragma once
// One-lane kernels of indicators whose bars do not depend on each other (MOM,
// ROC, ROCR, BOP): the whole-input run and the continuation take two
// neighbouring bars through one 2-lane vector, then the odd bar alone. Every
// bar goes through the same operations as in any other lane width (the step
// is one template over the value type), so the bits do not change; only the
// throughput does (a vector division costs about what a scalar one does).
#include <cstddef>
#include <type_traits>

#include "common/lanes.hpp"

namespace ovira::drivers {

// Calls f(std::type_identity<V>{}, i) for i = 0, 2, 4, ... with V = Lanes<2>
// (bars i and i + 1; two pairs per loop turn, so that two vectors are in
// flight), and for the last bar of an odd count with V = double.
template <class F>
inline void in_pairs(std::size_t steps, F&& f) {
  std::size_t i = 0;
  for (; i + 4 <= steps; i += 4) {
    f(std::type_identity<Lanes<2>>{}, i);
    f(std::type_identity<Lanes<2>>{}, i + 2);
  }
  if (i + 2 <= steps) {
    f(std::type_identity<Lanes<2>>{}, i);
    i += 2;
  }
  if (i < steps) f(std::type_identity<double>{}, i);
}

}  // namespace ovira::drivers
