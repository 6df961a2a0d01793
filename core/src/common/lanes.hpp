#pragma once
// Lanes<L>: L float64 values processed together, held as L/2 128-bit vectors
// of two doubles (SSE2), or as a plain array where SSE2 is unavailable. The
// one-lane form is a plain double, so a step written once as a template over
// the value type V serves the scalar code (V = double) and every lane width
// (V = Lanes<L>) with the same operations in the same order: lanes and scalar
// code round alike by construction.
//
// Every operation is exact IEEE float64 per lane. fma() is a fused
// multiply-add (fmadd): the vector instruction where the build targets FMA,
// std::fma per lane otherwise (identical bits either way).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if !defined(OVIRA_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define OVIRA_SSE2 1
#include <emmintrin.h>
#if defined(__FMA__) || defined(__AVX2__)
#define OVIRA_FMA 1
#include <immintrin.h>
#elif defined(__GNUC__)
#include <immintrin.h>  // the FMA intrinsic inside a target("fma") function
#endif
#endif

namespace ovira {

// Forced inlining for the small lane operations, so that a step written over
// Lanes<L> compiles to straight-line vector code at every optimisation level.
#if defined(_MSC_VER)
#define OVIRA_INLINE __forceinline
#else
#define OVIRA_INLINE inline __attribute__((always_inline))
#endif
// The same for a lambda in a kernel's loop (written after its parameter
// list). An outlined lambda is compiled for the baseline target, so the FMA
// kernel copies could not inline the vector fused multiply-add into it: FOSC's
// pair loop called it out of line and spilled every vector register around
// the call (3.05 ms per million bars; 2.2 ms with the lambdas inlined).
#if defined(__GNUC__)
#define OVIRA_INLINE_LAMBDA __attribute__((always_inline))
#else
#define OVIRA_INLINE_LAMBDA
#endif
// And the opposite, for code kept out of a kernel's loop (rare paths, or a
// kernel the optimiser should not copy into every caller).
#if defined(_MSC_VER)
#define OVIRA_NOINLINE __declspec(noinline)
#elif defined(__GNUC__)
#define OVIRA_NOINLINE __attribute__((noinline))
#else
#define OVIRA_NOINLINE
#endif

namespace detail {
// f(0), f(1), ..., f(K - 1) with compile-time indices: the per-vector loops
// of the lane operations are written out, so the vectors stay in registers.
template <class F, std::size_t... I>
OVIRA_INLINE void unroll_impl(F&& f, std::index_sequence<I...>) {
  (f(std::integral_constant<std::size_t, I>{}), ...);
}
template <std::size_t K, class F>
OVIRA_INLINE void unroll(F&& f) {
  unroll_impl(f, std::make_index_sequence<K>{});
}
}  // namespace detail

template <std::size_t L>
struct Lanes;
template <std::size_t L>
struct Mask;

#if OVIRA_SSE2
namespace detail {
using Pair = __m128d;
inline Pair p_set1(double x) { return _mm_set1_pd(x); }
inline Pair p_load(const double* p) { return _mm_loadu_pd(p); }
inline void p_store(double* p, Pair v) { _mm_storeu_pd(p, v); }
inline Pair p_add(Pair a, Pair b) { return _mm_add_pd(a, b); }
inline Pair p_sub(Pair a, Pair b) { return _mm_sub_pd(a, b); }
inline Pair p_mul(Pair a, Pair b) { return _mm_mul_pd(a, b); }
inline Pair p_div(Pair a, Pair b) { return _mm_div_pd(a, b); }
inline Pair p_sqrt(Pair a) { return _mm_sqrt_pd(a); }
inline Pair p_and(Pair a, Pair b) { return _mm_and_pd(a, b); }
inline Pair p_or(Pair a, Pair b) { return _mm_or_pd(a, b); }
inline Pair p_xor(Pair a, Pair b) { return _mm_xor_pd(a, b); }
inline Pair p_andnot(Pair a, Pair b) { return _mm_andnot_pd(a, b); }  // ~a & b
inline Pair p_lt(Pair a, Pair b) { return _mm_cmplt_pd(a, b); }
inline Pair p_le(Pair a, Pair b) { return _mm_cmple_pd(a, b); }
inline Pair p_gt(Pair a, Pair b) { return _mm_cmpgt_pd(a, b); }
inline Pair p_ge(Pair a, Pair b) { return _mm_cmpge_pd(a, b); }
inline Pair p_eq(Pair a, Pair b) { return _mm_cmpeq_pd(a, b); }
inline Pair p_ne(Pair a, Pair b) { return _mm_cmpneq_pd(a, b); }
inline Pair p_unord(Pair a, Pair b) { return _mm_cmpunord_pd(a, b); }
inline Pair p_max(Pair a, Pair b) { return _mm_max_pd(a, b); }  // a > b ? a : b
inline Pair p_min(Pair a, Pair b) { return _mm_min_pd(a, b); }  // a < b ? a : b
#if !OVIRA_FMA && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define OVIRA_FMA_LANES_SWITCH 1
#if defined(_WIN32)
#define OVIRA_HIDDEN
#else
#define OVIRA_HIDDEN __attribute__((visibility("hidden")))
#endif
// The vector instruction, for processors that have it. A function of its own
// with the target attribute: inlined into the FMA-targeted kernel copies
// (drivers::kernel_fma), a call elsewhere.
__attribute__((target("fma"))) inline Pair p_fma_hw(Pair a, Pair b, Pair c) { return _mm_fmadd_pd(a, b, c); }
// Whether the processor has the instruction (common/cpu.cpp). Set during
// static initialisation and constant afterwards: the FMA-targeted kernel
// copies assume it, so their loops carry no test of it.
OVIRA_HIDDEN extern const bool g_fma_lanes;
#endif
inline Pair p_fma(Pair a, Pair b, Pair c) {
#if OVIRA_FMA
  return _mm_fmadd_pd(a, b, c);
#else
  alignas(16) double x[2], y[2], z[2];
  _mm_store_pd(x, a);
  _mm_store_pd(y, b);
  _mm_store_pd(z, c);
  return _mm_set_pd(std::fma(x[1], y[1], z[1]), std::fma(x[0], y[0], z[0]));
#endif
}
}  // namespace detail
#endif

// A comparison result: all-ones or all-zeros bits per lane.
template <std::size_t L>
struct alignas(L >= 2 ? 16 * (L / 2 > 4 ? 4 : L / 2) : 8) Mask {
  static_assert(L == 2 || L == 4 || L == 8 || L == 16, "lane count");
#if OVIRA_SSE2
  detail::Pair v[L / 2];
#else
  bool v[L];
#endif
  bool any() const;
  bool all() const;
  bool lane(std::size_t i) const;
};

template <std::size_t L>
struct alignas(L >= 2 ? 16 * (L / 2 > 4 ? 4 : L / 2) : 8) Lanes {
  static_assert(L == 2 || L == 4 || L == 8 || L == 16, "lane count");
  static constexpr std::size_t size = L;
#if OVIRA_SSE2
  detail::Pair v[L / 2];
#else
  double v[L];
#endif

  static Lanes splat(double x) {
    Lanes r;
#if OVIRA_SSE2
    detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_set1(x); });
#else
    for (std::size_t i = 0; i < L; ++i) r.v[i] = x;
#endif
    return r;
  }
  static Lanes load(const double* p) {
    Lanes r;
#if OVIRA_SSE2
    detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_load(p + 2 * i); });
#else
    for (std::size_t i = 0; i < L; ++i) r.v[i] = p[i];
#endif
    return r;
  }
  void store(double* p) const {
#if OVIRA_SSE2
    detail::unroll<L / 2>([&](auto i) { detail::p_store(p + 2 * i, v[i]); });
#else
    for (std::size_t i = 0; i < L; ++i) p[i] = v[i];
#endif
  }
  // Two values as the lanes of a pair (L = 2), built in registers: a pair
  // stored as two halves and loaded whole would stall the load.
  static Lanes pair(double lo, double hi) requires(L == 2) {
    Lanes r;
#if OVIRA_SSE2
    r.v[0] = _mm_set_pd(hi, lo);
#else
    r.v[0] = lo;
    r.v[1] = hi;
#endif
    return r;
  }
  // The high lane of `older`, then the low lane of `newer` (L = 2): the pair
  // one place back in a run of pairs.
  static Lanes straddle(const Lanes& older, const Lanes& newer) requires(L == 2) {
    Lanes r;
#if OVIRA_SSE2
    r.v[0] = _mm_shuffle_pd(older.v[0], newer.v[0], 1);
#else
    r.v[0] = older.v[1];
    r.v[1] = newer.v[0];
#endif
    return r;
  }
  // Lane 0 of a, then lane 0 of b (L = 2); `highs`: lane 1 of each. The
  // two together transpose a pair of pairs.
  static Lanes lows(const Lanes& a, const Lanes& b) requires(L == 2) {
    Lanes r;
#if OVIRA_SSE2
    r.v[0] = _mm_unpacklo_pd(a.v[0], b.v[0]);
#else
    r.v[0] = a.v[0];
    r.v[1] = b.v[0];
#endif
    return r;
  }
  static Lanes highs(const Lanes& a, const Lanes& b) requires(L == 2) {
    Lanes r;
#if OVIRA_SSE2
    r.v[0] = _mm_unpackhi_pd(a.v[0], b.v[0]);
#else
    r.v[0] = a.v[1];
    r.v[1] = b.v[1];
#endif
    return r;
  }
  // Lane-wise gather from L separate places (p[i] is lane i's value).
  template <class F>
  static Lanes from_fn(F&& f) {
    alignas(16) double tmp[L];
    for (std::size_t i = 0; i < L; ++i) tmp[i] = f(i);
    return load(tmp);
  }
  // Lane l = ptrs[l][i]: one value from each of L separate places, loaded
  // straight into the vectors (no round trip through a temporary array).
  static Lanes gather(const double* const* ptrs, std::size_t i) {
    Lanes r;
#if OVIRA_SSE2
    detail::unroll<L / 2>([&](auto k) { r.v[k] = _mm_loadh_pd(_mm_load_sd(ptrs[2 * k] + i), ptrs[2 * k + 1] + i); });
#else
    for (std::size_t k = 0; k < L; ++k) r.v[k] = ptrs[k][i];
#endif
    return r;
  }
  // ptrs[l][i] = lane l.
  void scatter(double* const* ptrs, std::size_t i) const {
#if OVIRA_SSE2
    detail::unroll<L / 2>([&](auto k) {
      _mm_storel_pd(ptrs[2 * k] + i, v[k]);
      _mm_storeh_pd(ptrs[2 * k + 1] + i, v[k]);
    });
#else
    for (std::size_t k = 0; k < L; ++k) ptrs[k][i] = v[k];
#endif
  }
  // Two values as the two lanes of one (L = 2): a in lane 0, b in lane 1.
  static Lanes of(double a, double b) {
    static_assert(L == 2, "two lanes");
    Lanes r;
#if OVIRA_SSE2
    r.v[0] = _mm_unpacklo_pd(_mm_set_sd(a), _mm_set_sd(b));
#else
    r.v[0] = a;
    r.v[1] = b;
#endif
    return r;
  }
  // Elements i and i + 1 of L separate places at once: a = lane l's
  // ptrs[l][i], b = its ptrs[l][i + 1]. Two consecutive values per load and a
  // transpose, half the loads of two gathers.
  static void gather2(const double* const* ptrs, std::size_t i, Lanes& a, Lanes& b) {
#if OVIRA_SSE2
    detail::unroll<L / 2>([&](auto k) {
      const detail::Pair x = detail::p_load(ptrs[2 * k] + i), y = detail::p_load(ptrs[2 * k + 1] + i);
      a.v[k] = _mm_unpacklo_pd(x, y);
      b.v[k] = _mm_unpackhi_pd(x, y);
    });
#else
    for (std::size_t k = 0; k < L; ++k) {
      a.v[k] = ptrs[k][i];
      b.v[k] = ptrs[k][i + 1];
    }
#endif
  }
  // The reverse: ptrs[l][i] = lane l of a, ptrs[l][i + 1] = lane l of b.
  static void scatter2(double* const* ptrs, std::size_t i, const Lanes& a, const Lanes& b) {
#if OVIRA_SSE2
    detail::unroll<L / 2>([&](auto k) {
      detail::p_store(ptrs[2 * k] + i, _mm_unpacklo_pd(a.v[k], b.v[k]));
      detail::p_store(ptrs[2 * k + 1] + i, _mm_unpackhi_pd(a.v[k], b.v[k]));
    });
#else
    for (std::size_t k = 0; k < L; ++k) {
      ptrs[k][i] = a.v[k];
      ptrs[k][i + 1] = b.v[k];
    }
#endif
  }
  // Lane 0, straight from its register.
  double first() const {
#if OVIRA_SSE2
    return _mm_cvtsd_f64(v[0]);
#else
    return v[0];
#endif
  }
  // Lane 1 of a pair, by a shuffle in the registers (L = 2).
  double second() const requires(L == 2) {
#if OVIRA_SSE2
    return _mm_cvtsd_f64(_mm_unpackhi_pd(v[0], v[0]));
#else
    return v[1];
#endif
  }
  double get(std::size_t i) const {
    alignas(16) double tmp[L];
    store(tmp);
    return tmp[i];
  }
  void set(std::size_t i, double x) {
    alignas(16) double tmp[L];
    store(tmp);
    tmp[i] = x;
    *this = load(tmp);
  }
};

#if OVIRA_SSE2
#define OVIRA_LANES_BINOP(name, op)                                                   \
  template <std::size_t L>                                                            \
  OVIRA_INLINE Lanes<L> name(const Lanes<L>& a, const Lanes<L>& b) {                  \
    Lanes<L> r;                                                                       \
    detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::op(a.v[i], b.v[i]); });      \
    return r;                                                                         \
  }
#define OVIRA_LANES_CMP(name, op)                                                     \
  template <std::size_t L>                                                            \
  OVIRA_INLINE Mask<L> name(const Lanes<L>& a, const Lanes<L>& b) {                   \
    Mask<L> r;                                                                        \
    detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::op(a.v[i], b.v[i]); });      \
    return r;                                                                         \
  }
#else
#define OVIRA_LANES_BINOP(name, expr)                                                 \
  template <std::size_t L>                                                            \
  inline Lanes<L> name(const Lanes<L>& a, const Lanes<L>& b) {                        \
    Lanes<L> r;                                                                       \
    for (std::size_t i = 0; i < L; ++i) {                                             \
      const double x = a.v[i], y = b.v[i];                                            \
      r.v[i] = (expr);                                                                \
    }                                                                                 \
    return r;                                                                         \
  }
#define OVIRA_LANES_CMP(name, expr)                                                   \
  template <std::size_t L>                                                            \
  inline Mask<L> name(const Lanes<L>& a, const Lanes<L>& b) {                         \
    Mask<L> r;                                                                        \
    for (std::size_t i = 0; i < L; ++i) {                                             \
      const double x = a.v[i], y = b.v[i];                                            \
      r.v[i] = (expr);                                                                \
    }                                                                                 \
    return r;                                                                         \
  }
#endif

#if OVIRA_SSE2
OVIRA_LANES_BINOP(operator+, p_add)
OVIRA_LANES_BINOP(operator-, p_sub)
OVIRA_LANES_BINOP(operator*, p_mul)
OVIRA_LANES_BINOP(operator/, p_div)
OVIRA_LANES_BINOP(vmax, p_max)
OVIRA_LANES_BINOP(vmin, p_min)
OVIRA_LANES_CMP(operator<, p_lt)
OVIRA_LANES_CMP(operator<=, p_le)
OVIRA_LANES_CMP(operator>, p_gt)
OVIRA_LANES_CMP(operator>=, p_ge)
OVIRA_LANES_CMP(operator==, p_eq)
OVIRA_LANES_CMP(operator!=, p_ne)
OVIRA_LANES_CMP(unordered, p_unord)
#else
OVIRA_LANES_BINOP(operator+, x + y)
OVIRA_LANES_BINOP(operator-, x - y)
OVIRA_LANES_BINOP(operator*, x * y)
OVIRA_LANES_BINOP(operator/, x / y)
OVIRA_LANES_BINOP(vmax, x > y ? x : y)
OVIRA_LANES_BINOP(vmin, x < y ? x : y)
OVIRA_LANES_CMP(operator<, x < y)
OVIRA_LANES_CMP(operator<=, x <= y)
OVIRA_LANES_CMP(operator>, x > y)
OVIRA_LANES_CMP(operator>=, x >= y)
OVIRA_LANES_CMP(operator==, x == y)
OVIRA_LANES_CMP(operator!=, x != y)
OVIRA_LANES_CMP(unordered, x != x || y != y)
#endif
#undef OVIRA_LANES_BINOP
#undef OVIRA_LANES_CMP

template <std::size_t L>
inline Lanes<L>& operator+=(Lanes<L>& a, const Lanes<L>& b) { return a = a + b; }
template <std::size_t L>
inline Lanes<L>& operator-=(Lanes<L>& a, const Lanes<L>& b) { return a = a - b; }
template <std::size_t L>
inline Lanes<L>& operator*=(Lanes<L>& a, const Lanes<L>& b) { return a = a * b; }
// Sign flip (exact, also for NaN and zeros), like unary minus on a double.
template <std::size_t L>
OVIRA_INLINE Lanes<L> negate(const Lanes<L>& a) {
  Lanes<L> r;
#if OVIRA_SSE2
  const detail::Pair s = _mm_set1_pd(-0.0);
  detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_xor(a.v[i], s); });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = -a.v[i];
#endif
  return r;
}
template <std::size_t L>
OVIRA_INLINE Lanes<L> operator-(const Lanes<L>& a) { return negate(a); }

template <std::size_t L>
OVIRA_INLINE Lanes<L> fmadd(const Lanes<L>& a, const Lanes<L>& b, const Lanes<L>& c) {
  Lanes<L> r;
#if OVIRA_FMA_LANES_SWITCH
  // Left to itself the compiler pairs only some of the scalar fused products
  // of p_fma into the vector instruction in the FMA-targeted kernel copies
  // (DEMA's 4-lane kernel kept 8 of them scalar). One test per operation, for
  // all its vectors.
  if (detail::g_fma_lanes) {
    detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_fma_hw(a.v[i], b.v[i], c.v[i]); });
    return r;
  }
#endif
#if OVIRA_SSE2
  detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_fma(a.v[i], b.v[i], c.v[i]); });
#else
  // The operands named in order first, as the one-lane fmadd has them: the
  // compiler orders the two factors of a call by when their values were made
  // (and evaluates call arguments from the right), and where both factors are
  // NaN the call passes on one of them, so fma(a.v[i], b.v[i], c.v[i]) could
  // hand on the other NaN than the one-lane form.
  for (std::size_t i = 0; i < L; ++i) {
    const double x = a.v[i], y = b.v[i], z = c.v[i];
    r.v[i] = std::fma(x, y, z);
  }
#endif
  return r;
}

template <std::size_t L>
OVIRA_INLINE Lanes<L> vsqrt(const Lanes<L>& a) {
  Lanes<L> r;
#if OVIRA_SSE2
  detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_sqrt(a.v[i]); });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = std::sqrt(a.v[i]);
#endif
  return r;
}

template <std::size_t L>
OVIRA_INLINE Lanes<L> vabs(const Lanes<L>& a) {
  Lanes<L> r;
#if OVIRA_SSE2
  const detail::Pair s = _mm_set1_pd(-0.0);
  detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_andnot(s, a.v[i]); });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = std::fabs(a.v[i]);
#endif
  return r;
}

// The two parts of a positive, normal, finite value x = vsignificand(x) *
// 2^vexponent(x): the significand in [1, 2) (x with the exponent field of
// 1.0) and the unbiased exponent as float64. Both are exact bit operations
// (for other values they give the same bits as the one-lane forms below, and
// nothing meaningful).
namespace detail {
inline constexpr std::uint64_t kFractionBits = 0x000FFFFFFFFFFFFFull;
inline constexpr std::uint64_t kOneBits = 0x3FF0000000000000ull;  // 1.0
inline constexpr std::uint64_t kTwo52Bits = 0x4330000000000000ull;  // 2^52
}  // namespace detail
inline double vsignificand(double a) {
  std::uint64_t b;
  std::memcpy(&b, &a, sizeof b);
  b = (b & detail::kFractionBits) | detail::kOneBits;
  std::memcpy(&a, &b, sizeof b);
  return a;
}
inline double vexponent(double a) {
  std::uint64_t b;
  std::memcpy(&b, &a, sizeof b);
  return static_cast<double>(static_cast<std::int64_t>((b >> 52) & 0x7FF) - 1023);
}
template <std::size_t L>
OVIRA_INLINE Lanes<L> vsignificand(const Lanes<L>& a) {
  Lanes<L> r;
#if OVIRA_SSE2
  const detail::Pair frac = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(detail::kFractionBits)));
  const detail::Pair one = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(detail::kOneBits)));
  detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_or(detail::p_and(a.v[i], frac), one); });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = vsignificand(a.v[i]);
#endif
  return r;
}
template <std::size_t L>
OVIRA_INLINE Lanes<L> vexponent(const Lanes<L>& a) {
  Lanes<L> r;
#if OVIRA_SSE2
  // The 11 exponent bits under the bits of 2^52 give the float64 2^52 + e + 1023.
  const __m128i two52 = _mm_set1_epi64x(static_cast<long long>(detail::kTwo52Bits));
  const detail::Pair bias = _mm_set1_pd(4503599627370496.0 + 1023.0);
  detail::unroll<L / 2>([&](auto i) {
    const __m128i e = _mm_and_si128(_mm_srli_epi64(_mm_castpd_si128(a.v[i]), 52), _mm_set1_epi64x(0x7FF));
    r.v[i] = detail::p_sub(_mm_castsi128_pd(_mm_or_si128(e, two52)), bias);
  });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = vexponent(a.v[i]);
#endif
  return r;
}

// select(m, a, b): a where the mask is set, b elsewhere (like m ? a : b).
template <std::size_t L>
OVIRA_INLINE Lanes<L> select(const Mask<L>& m, const Lanes<L>& a, const Lanes<L>& b) {
  Lanes<L> r;
#if OVIRA_SSE2
  detail::unroll<L / 2>(
      [&](auto i) { r.v[i] = detail::p_or(detail::p_and(m.v[i], a.v[i]), detail::p_andnot(m.v[i], b.v[i])); });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = m.v[i] ? a.v[i] : b.v[i];
#endif
  return r;
}

template <std::size_t L>
OVIRA_INLINE Mask<L> operator&(const Mask<L>& a, const Mask<L>& b) {
  Mask<L> r;
#if OVIRA_SSE2
  detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_and(a.v[i], b.v[i]); });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = a.v[i] && b.v[i];
#endif
  return r;
}
template <std::size_t L>
OVIRA_INLINE Mask<L> operator|(const Mask<L>& a, const Mask<L>& b) {
  Mask<L> r;
#if OVIRA_SSE2
  detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_or(a.v[i], b.v[i]); });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = a.v[i] || b.v[i];
#endif
  return r;
}
template <std::size_t L>
OVIRA_INLINE Mask<L> operator^(const Mask<L>& a, const Mask<L>& b) {
  Mask<L> r;
#if OVIRA_SSE2
  detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_xor(a.v[i], b.v[i]); });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = a.v[i] != b.v[i];
#endif
  return r;
}
template <std::size_t L>
OVIRA_INLINE Mask<L> operator!(const Mask<L>& a) {
  Mask<L> r;
#if OVIRA_SSE2
  const detail::Pair ones = _mm_castsi128_pd(_mm_set1_epi32(-1));
  detail::unroll<L / 2>([&](auto i) { r.v[i] = detail::p_xor(a.v[i], ones); });
#else
  for (std::size_t i = 0; i < L; ++i) r.v[i] = !a.v[i];
#endif
  return r;
}

template <std::size_t L>
bool Mask<L>::lane(std::size_t i) const {
#if OVIRA_SSE2
  return (_mm_movemask_pd(v[i / 2]) >> (i % 2)) & 1;
#else
  return v[i];
#endif
}
template <std::size_t L>
bool Mask<L>::any() const {
#if OVIRA_SSE2
  int m = 0;
  detail::unroll<L / 2>([&](auto i) { m |= _mm_movemask_pd(v[i]); });
  return m != 0;
#else
  for (std::size_t i = 0; i < L; ++i)
    if (v[i]) return true;
  return false;
#endif
}
template <std::size_t L>
bool Mask<L>::all() const {
#if OVIRA_SSE2
  for (std::size_t i = 0; i < L / 2; ++i)
    if (_mm_movemask_pd(v[i]) != 3) return false;
  return true;
#else
  for (std::size_t i = 0; i < L; ++i)
    if (!v[i]) return false;
  return true;
#endif
}

// ---- The one-lane forms: plain doubles and bools, same vocabulary. ----
inline double fmadd(double a, double b, double c) { return std::fma(a, b, c); }
// The square-root instruction itself where there is one (std::sqrt adds a
// test for negative operands to set errno); the same bits either way.
inline double vsqrt(double a) {
#if OVIRA_SSE2
  return _mm_cvtsd_f64(_mm_sqrt_pd(_mm_set_sd(a)));
#else
  return std::sqrt(a);
#endif
}
inline double vabs(double a) { return std::fabs(a); }
// vmax(a, b) = a > b ? a : b and vmin(a, b) = a < b ? a : b, in every form:
// b when the two are equal or either is NaN (not std::max / std::fmax).
inline double vmax(double a, double b) { return a > b ? a : b; }
inline double vmin(double a, double b) { return a < b ? a : b; }
// vmax_nb / vmin_nb: vmax / vmin (the same results, NaN and signed zeros
// included) as the min/max instruction in every case: the optimiser may turn
// `a > b ? a : b` into a branch on the data, which a bar-to-bar chain pays
// for each time it is mispredicted.
namespace detail {
#if OVIRA_SSE2
// The double in the low half of a vector; the high half is not read (GCC and
// Clang: the register as it is, without the zeroing of _mm_set_sd).
inline __m128d low_half(double a) {
#if defined(__GNUC__)
  __m128d v;
  __asm__("" : "=x"(v) : "0"(a));
  return v;
#else
  return _mm_set_sd(a);
#endif
}
#endif
}  // namespace detail
inline double vmax_nb(double a, double b) {
#if OVIRA_SSE2
  return _mm_cvtsd_f64(_mm_max_sd(detail::low_half(a), detail::low_half(b)));
#else
  return vmax(a, b);
#endif
}
inline double vmin_nb(double a, double b) {
#if OVIRA_SSE2
  return _mm_cvtsd_f64(_mm_min_sd(detail::low_half(a), detail::low_half(b)));
#else
  return vmin(a, b);
#endif
}
template <std::size_t L>
OVIRA_INLINE Lanes<L> vmax_nb(const Lanes<L>& a, const Lanes<L>& b) {
  return vmax(a, b);
}
template <std::size_t L>
OVIRA_INLINE Lanes<L> vmin_nb(const Lanes<L>& a, const Lanes<L>& b) {
  return vmin(a, b);
}
inline double negate(double a) { return -a; }
inline bool unordered(double a, double b) { return a != a || b != b; }
inline double select(bool m, double a, double b) { return m ? a : b; }

// Mask tests that read alike for a Mask<L> and for the one-lane bool.
template <std::size_t L>
inline bool any_lane(const Mask<L>& m) noexcept { return m.any(); }
inline bool any_lane(bool m) noexcept { return m; }
template <std::size_t L>
inline bool lane_set(const Mask<L>& m, std::size_t l) noexcept { return m.lane(l); }
inline bool lane_set(bool m, std::size_t) noexcept { return m; }

// The value type for L lanes: double for one lane, Lanes<L> otherwise.
template <std::size_t L>
struct LaneType { using type = Lanes<L>; };
template <>
struct LaneType<1> { using type = double; };
template <std::size_t L>
using lanes_t = typename LaneType<L>::type;
// The comparison result for L lanes: bool for one lane, Mask<L> otherwise.
template <std::size_t L>
using mask_t = std::conditional_t<L == 1, bool, Mask<L == 1 ? 2 : L>>;

// Load/store helpers that work for both forms.
template <class V>
inline V load_lanes(const double* p) {
  if constexpr (std::is_same_v<V, double>) return *p; else return V::load(p);
}
template <class V>
inline void store_lanes(double* p, const V& v) {
  if constexpr (std::is_same_v<V, double>) *p = v; else v.store(p);
}
template <class V>
inline V splat(double x) {
  if constexpr (std::is_same_v<V, double>) return x; else return V::splat(x);
}
// A value of one lane type as another: the same value in every lane of W
// (V = double), or v itself (W = V).
template <class W, class V>
inline W splat_as(const V& v) {
  if constexpr (std::is_same_v<W, V>) return v; else return splat<W>(v);
}

}  // namespace ovira
