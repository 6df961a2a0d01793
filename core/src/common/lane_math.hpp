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
//
// lane_sin, lane_cos, lane_sincos: the sine and cosine of the MESA sine-wave
// lane kernels' phases. |x| = q pi / 2 + r with q = round(|x| 2 / pi)
// (halves away from zero) and r reduced by pi / 2 in three parts with fused
// multiply-adds, then Cephes' polynomials for the sine and the cosine of r,
// picked and signed by q's two low bits (and x's sign for the sine). Within
// 1.2e-16 of the exact values for |x| <= 2 pi + pi / 4 (the phases the
// kernels produce); the reduction is exact for |x| below 2^51. NaN gives NaN;
// lane_sin(-0.0) is -0.0. Fifteen fused multiply-adds per lane, one
// reduction shared by lane_sincos.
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

namespace lane_math_detail {

// The quadrant reduction shared by the sine and the cosine: |x| = q pi / 2 +
// r, q = round(|x| * 2 / pi) (halves away from zero), |r| <= pi / 4, with
// the sine and the cosine of r and q's two low bits as masks.
template <class V>
struct Reduced {
  V sinr, cosr;
  decltype(V{} < V{}) odd, bit1;
};

// floor(h) for 0 <= h < 2^51 (NaN stays NaN).
template <class V>
OVIRA_INLINE V floor_small(const V& h) {
  const V two52 = splat<V>(4503599627370496.0);
  const V f = (h + two52) - two52;  // h rounded to nearest, ties to even
  return select(f > h, f - splat<V>(1.0), f);
}

template <class V>
OVIRA_INLINE Reduced<V> reduce(const V& x) {
  const V a = vabs(x);
  const V y = a * splat<V>(0.6366197723675814);
  const V two52 = splat<V>(4503599627370496.0);
  V q = (y + two52) - two52;                                    // nearest, ties to even
  q = select((y - q) == splat<V>(0.5), q + splat<V>(1.0), q);  // ties away from zero
  const V r = fmadd(q, splat<V>(-6.123233995736766e-17),
                    fmadd(q, splat<V>(-1.5893254712295857e-08), fmadd(q, splat<V>(-1.5707963109016418), a)));
  const V x2 = r * r;
  const V x4 = x2 * x2;
  V c = fmadd(x2, splat<V>(-1.1358536521387682e-11), splat<V>(2.087570084197473e-09));
  c = fmadd(x2, c, splat<V>(-2.755731417929674e-07));
  c = fmadd(x2, c, splat<V>(2.4801587288851704e-05));
  c = fmadd(x2, c, splat<V>(-0.0013888888888873056));
  c = fmadd(x2, c, splat<V>(0.041666666666666595));
  const V cosr = fmadd(x4, c, fmadd(negate(x2), splat<V>(0.5), splat<V>(1.0)));
  V e = fmadd(x2, splat<V>(1.5896230157654656e-10), splat<V>(-2.5050747762857807e-08));
  e = fmadd(x2, e, splat<V>(2.7557313621385722e-06));
  e = fmadd(x2, e, splat<V>(-0.0001984126982958954));
  e = fmadd(x2, e, splat<V>(0.008333333333322118));
  const V u = e * x2 + splat<V>(-0.1666666666666663);
  const V sinr = r * fmadd(x2, u, splat<V>(1.0));
  // q mod 4, exactly.
  const V m4 = q - splat<V>(4.0) * floor_small(q * splat<V>(0.25));
  Reduced<V> d;
  d.sinr = sinr;
  d.cosr = cosr;
  d.odd = (m4 == splat<V>(1.0)) | (m4 == splat<V>(3.0));
  d.bit1 = m4 >= splat<V>(2.0);
  return d;
}

}  // namespace lane_math_detail

namespace lane_math_detail {
// sin x: the cosine of r for an odd quadrant, else the sine of r; negated in
// quadrants 2 and 3, and for a negative x.
template <class V>
OVIRA_INLINE V sine_of(const Reduced<V>& d, const V& x) {
  const V v = select(d.odd, d.cosr, d.sinr);
  return flip_sign(select(d.bit1, negate(v), v), x);
}
// cos x: the sine of r for an odd quadrant, else the cosine of r; negated in
// quadrants 1 and 2 (cos is even: the sign of x does not enter).
template <class V>
OVIRA_INLINE V cosine_of(const Reduced<V>& d) {
  const V v = select(d.odd, d.sinr, d.cosr);
  const V n = negate(v);
  return select(d.bit1, select(d.odd, v, n), select(d.odd, n, v));
}
}  // namespace lane_math_detail

template <class V>
OVIRA_INLINE V lane_sin(const V& x) {
  return lane_math_detail::sine_of(lane_math_detail::reduce(x), x);
}
template <class V>
OVIRA_INLINE V lane_cos(const V& x) {
  return lane_math_detail::cosine_of(lane_math_detail::reduce(x));
}
// Both from one reduction.
template <class V>
OVIRA_INLINE void lane_sincos(const V& x, V& s, V& c) {
  const auto d = lane_math_detail::reduce(x);
  s = lane_math_detail::sine_of(d, x);
  c = lane_math_detail::cosine_of(d);
}

}  // namespace ovira
