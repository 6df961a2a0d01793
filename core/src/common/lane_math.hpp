#pragma once
// Transcendental functions of the lane kernels, written once over the value
// type (double or Lanes<L>) with the same operations in every width, so a
// lane's result does not depend on the group it runs in.
//
// lane_atan: the arctangent of the cycle indicators' lane kernels (the
// homodyne discriminator's period, MAMA's phase). Cephes' double-precision
// arctangent evaluated lane by lane with fused multiply-adds in one fixed
// order: the argument's magnitude t is reduced to
//   z = t                     below 0.66,                       offset 0
//   z = (t - 1) / (t + 1)     from 0.66 up to tan(3pi/8),       offset pi/4
//   z = -1 / t                above,                            offset pi/2
// then atan t = offset + z + z * zz * P(zz) / Q(zz) (zz = z * z, a degree-4
// numerator over a monic degree-5 denominator) plus the low part of the
// offset, and the result takes the argument's sign. Within one unit in the
// last place of the exact arctangent; NaN gives NaN, +-inf gives +-pi/2,
// -0.0 gives -0.0. Nine fused multiply-adds per lane.
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "common/lanes.hpp"

namespace ovira {

namespace lane_math_detail {
// m with its sign bit flipped where x's sign bit is set (exact bit work).
inline double flip_sign(double m, double x) { return std::signbit(x) ? -m : m; }
template <std::size_t L>
OVIRA_INLINE Lanes<L> flip_sign(const Lanes<L>& m, const Lanes<L>& x) {
  Lanes<L> r;
#if OVIRA_SSE2
  const detail::Pair s = _mm_set1_pd(-0.0);
  detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_xor(m.v[i], detail::p_and(x.v[i], s)); });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = std::signbit(x.v[i]) ? -m.v[i] : m.v[i];
#endif
  return r;
}
}  // namespace lane_math_detail

template <class V>
OVIRA_INLINE V lane_atan(const V& x) {
  const V t = vabs(x);
  const auto notbig = t <= splat<V>(2.414213562373095);  // tan(3pi/8); false for NaN
  const auto notsmall = t >= splat<V>(0.66);              // false for NaN
  const V zero = splat<V>(0.0);
  V a = select(notbig, t, zero);
  a = select(notsmall, a + splat<V>(-1.0), a);
  const V d = select(notsmall, t, splat<V>(-0.0)) + select(notbig, splat<V>(1.0), zero);
  const V z = a / d;
  const V s = select(notsmall, select(notbig, splat<V>(0.7853981633974483), splat<V>(1.5707963267948966)), zero);
  const V e = select(notsmall, select(notbig, splat<V>(3.061616997868383e-17), splat<V>(6.123233995736766e-17)), zero);
  const V zz = z * z;
  const V p = fmadd(
      zz,
      fmadd(zz, fmadd(zz, fmadd(zz, splat<V>(-0.8750608600031904), splat<V>(-16.157537187333652)),
                      splat<V>(-75.00855792314705)),
            splat<V>(-122.88666844901361)),
      splat<V>(-64.85021904942025));
  const V q = fmadd(
      zz,
      fmadd(zz,
            fmadd(zz, fmadd(zz, zz + splat<V>(24.858464901423062), splat<V>(165.02700983169885)),
                  splat<V>(432.88106049129027)),
            splat<V>(485.3903996359137)),
      splat<V>(194.5506571482614));
  const V w = fmadd(p / q, zz, splat<V>(1.0));
  const V m = e + (s + z * w);
  return lane_math_detail::flip_sign(m, x);
}

}  // namespace ovira
