#pragma once
#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace ovira {

// A read-only run of float64 values, oldest first, borrowed from the caller.
using Series = std::span<const double>;
// A writable run of float64 values.
using SeriesMut = std::span<double>;
// Optional-output flags as given by the caller (may be shorter than needed;
// a missing flag reads as false).
using Flags = std::span<const bool>;

inline bool flag(Flags f, std::size_t i) noexcept { return i < f.size() && f[i]; }

}  // namespace ovira
