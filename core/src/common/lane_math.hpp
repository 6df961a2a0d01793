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

// lane_ln: the natural logarithm of the lane kernels of the Fisher
// transforms (FISHER, CCFISHER), for the arguments their steps produce:
// (1 + v) / (1 - v) with |v| <= 0.999, that is 1/1999 .. 1999, or NaN (NaN
// gives NaN). r = y * 2^k with y in [sqrt(2)/2, sqrt(2)), and
// ln y = 2 atanh(s), s = (y - 1) / (y + 1), by its series to the s^15 term;
// ln 2 in a high and a low part. Within 1.3e-14 of the exact logarithm over
// that range; ln 1 = 0 exactly. Nine fused multiply-adds per lane.
template <class V>
OVIRA_INLINE V lane_ln(const V& r) {
  V y = vsignificand(r);
  V k = vexponent(r);
  const auto high = y >= splat<V>(1.4142135623730951);
  y = select(high, y * splat<V>(0.5), y);
  k = select(high, k + splat<V>(1.0), k);
  const V s = (y + splat<V>(-1.0)) / (y + splat<V>(1.0));
  const V z = s * s;
  V p = fmadd(z, splat<V>(0.06666666666666667), splat<V>(0.07692307692307693));
  p = fmadd(z, p, splat<V>(0.09090909090909091));
  p = fmadd(z, p, splat<V>(0.1111111111111111));
  p = fmadd(z, p, splat<V>(0.14285714285714285));
  p = fmadd(z, p, splat<V>(0.2));
  p = fmadd(z, p, splat<V>(0.3333333333333333));
  p = fmadd(z, p, splat<V>(1.0));
  V w = s * p;
  w = w + w;
  const V ln = fmadd(k, splat<V>(0.6931471805599453), fmadd(k, splat<V>(2.3190468138462996e-17), w));
  return select(unordered(r, r), r, ln);
}

}  // namespace ovira
