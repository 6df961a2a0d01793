#pragma once
// The twiddle rows of the one-bin transform and the transform of a window.
//
// Entry k of the rows of period n belongs to window position k (0 = oldest)
// and holds the cosine and sine of 2 pi (n - 1 - k) / n: the newest value
// meets the angle 0. With this orientation the transform of the next window
// follows from the previous one by one rotation and one addition (MSW).
//
//   table_rows(n)          the literal rows of 6 <= n <= 50, read in place
//   compute_twiddles(n, inv)  rows of any n from std::cos / std::sin of
//                          (m * 2 pi) * inv, inv = 1.0 / n
//   twiddle_rows(n)        copies of the literal rows for 6 <= n <= 50,
//                          computed rows otherwise
//   window_dft(x, c, s, L) the transform with L = 8 or 4 accumulator lanes
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "indicators/sine_wave/twiddle_table.hpp"

namespace ovira::sine_wave {

inline constexpr double kTwoPi = 6.283185307179586;

struct Rows {
  std::vector<double> cos, sin;
};

inline bool in_table(std::uint64_t n) noexcept { return n - kTableFirst <= kTableLast - kTableFirst; }

// The literal rows of period n (6 <= n <= 50), n entries each.
inline std::span<const double> table_cos(std::uint64_t n) noexcept {
  return {kCosTable[static_cast<std::size_t>(n - kTableFirst)].data(), static_cast<std::size_t>(n)};
}
inline std::span<const double> table_sin(std::uint64_t n) noexcept {
  return {kSinTable[static_cast<std::size_t>(n - kTableFirst)].data(), static_cast<std::size_t>(n)};
}

// angle = (m * 2 pi) * inv, each step rounded; n = 0 gives empty rows.
inline Rows compute_twiddles(std::uint64_t n, double inv) {
  Rows r;
  r.cos.resize(static_cast<std::size_t>(n));
  r.sin.resize(static_cast<std::size_t>(n));
  for (std::uint64_t k = 0; k < n; ++k) {
    const double angle = (static_cast<double>(n - 1 - k) * kTwoPi) * inv;
    r.cos[static_cast<std::size_t>(k)] = std::cos(angle);
    r.sin[static_cast<std::size_t>(k)] = std::sin(angle);
  }
  return r;
}

inline Rows twiddle_rows(std::uint64_t n) {
  if (!in_table(n)) return compute_twiddles(n, 1.0 / static_cast<double>(n));
  const auto c = table_cos(n), s = table_sin(n);
  return {std::vector<double>(c.begin(), c.end()), std::vector<double>(s.begin(), s.end())};
}

// The transform of x (n values) against rows c, s (at least n values each):
// L partial sums per part, from +0.0, take the fused products of the
// complete blocks of L values (sum t the indices congruent to t modulo L),
// are added left to right, and the last n mod L values follow as a chain of
// fused products onto that sum. The order is part of the result.
template <std::size_t L>
inline std::pair<double, double> window_dft(const double* x, const double* c, const double* s, std::size_t n) {
  static_assert(L == 4 || L == 8, "accumulator lanes");
  double a[L] = {}, b[L] = {};
  const std::size_t q = n - n % L;
  for (std::size_t j = 0; j < q; j += L)
    for (std::size_t t = 0; t < L; ++t) {
      a[t] = std::fma(c[j + t], x[j + t], a[t]);
      b[t] = std::fma(s[j + t], x[j + t], b[t]);
    }
  double rp = a[0], ip = b[0];
  for (std::size_t t = 1; t < L; ++t) {
    rp = rp + a[t];
    ip = ip + b[t];
  }
  for (std::size_t i = q; i < n; ++i) {
    rp = std::fma(c[i], x[i], rp);
    ip = std::fma(s[i], x[i], ip);
  }
  return {rp, ip};
}

}  // namespace ovira::sine_wave
