// MSW, ADAPTIVEMSW (and the pieces the sine-wave family shares): the lane arctangent,
// sine and cosine against the library functions, the literal twiddle rows,
// the window transform's order of operations, worked examples, the +-pi
// fallback, NaN inputs, option and length errors of every form, the state
// texts and the generic cross-form check within the lane tolerance;
// ADAPTIVEMSW written out against the homodyne discriminator's period, its
// window lengths, its state texts and its cross-form check.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/count.hpp"
#include "cross_form.hpp"
#include "family_checks.hpp"
#include "indicators/hilbert/homodynediscriminator.hpp"
#include "indicators/sine_wave/adaptivemsw.hpp"
#include "indicators/sine_wave/msw.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using Vec = std::vector<double>;
using testing::same;
using testing::same_bits;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;
constexpr double kK = 0.7071067811865476;
constexpr auto kInvalid = IndicatorError::InvalidOptions;
constexpr auto kShort = IndicatorError::NotEnoughData;
constexpr auto kOk = testing::kOk;

// The lanes' outputs against the whole run: the lane arctangent (one unit
// in the last place of the phase before pi and pi / 2 are added, up to one
// unit of the phase after), sine and cosine (1.2e-16 each); the states are
// the same bits.
constexpr double kMswLaneTolerance = 2e-15;
struct MswApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::msw)
  OVIRA_CROSS_FORM_API_BY_OPTION_(msw)
  using Desc = msw::Desc;
  static constexpr double kLaneTolerance = kMswLaneTolerance;
};

double from_bits(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}
std::int64_t ulps(double a, double b) {
  std::int64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  if (x < 0) x = std::numeric_limits<std::int64_t>::min() - x;
  if (y < 0) y = std::numeric_limits<std::int64_t>::min() - y;
  return x > y ? x - y : y - x;
}

std::vector<testing::Vec> outs(const std::vector<OutVec>& o) { return testing::to_vecs(o); }

// ============================================================ lane functions

TEST(SineWaveLaneTrig, FixedValues) {
  using ovira::lane_atan;
  using ovira::lane_cos;
  using ovira::lane_sin;
  const struct {
    double x, want;
    double (*f)(const double&);
  } rows[] = {
      {0.0, 0.0, lane_atan<double>},
      {-0.0, -0.0, lane_atan<double>},
      {1.0, 0.7853981633974483, lane_atan<double>},
      {-1.0, -0.7853981633974483, lane_atan<double>},
      {kInf, 1.5707963267948966, lane_atan<double>},
      {-kInf, -1.5707963267948966, lane_atan<double>},
      {0.0, 0.0, lane_sin<double>},
      {-0.0, -0.0, lane_sin<double>},
      {4.71238898038469, -1.0, lane_sin<double>},
      {1.5707963267948966, 1.0, lane_sin<double>},
      {0.0, 1.0, lane_cos<double>},
      {kPi, -1.0, lane_cos<double>},
  };
  for (const auto& r : rows) {
    EXPECT_TRUE(same(r.f(r.x), r.want)) << r.x << " gives " << r.f(r.x);
    alignas(16) double in[4] = {r.x, 0.5, r.x, -2.0};
    Lanes<4> v = Lanes<4>::load(in);
    const Lanes<4> got = r.f == lane_atan<double> ? lane_atan(v) : r.f == lane_sin<double> ? lane_sin(v) : lane_cos(v);
    EXPECT_TRUE(same(got.get(0), r.want) && same(got.get(2), r.want)) << r.x;
  }
  for (double (*f)(const double&) : {lane_atan<double>, lane_sin<double>, lane_cos<double>})
    EXPECT_TRUE(std::isnan(f(kNaN)));
  // The range bounds of the arctangent take the middle range; a negative
  // argument gives the negated value of its absolute argument.
  for (const double t : {0.66, 2.414213562373095, 0.6599999999999999, 2.4142135623730954, 3.7, 1e-5}) {
    EXPECT_LE(ulps(lane_atan(t), std::atan(t)), 1) << t;
    EXPECT_TRUE(same(lane_atan(-t), -lane_atan(t))) << t;
    EXPECT_TRUE(same(lane_sin(-t), -lane_sin(t))) << t;
  }
}

TEST(SineWaveLaneTrig, WithinTheirToleranceOfTheLibraryAndTheSameInEveryLaneForm) {
  // The arctangent within one unit in the last place over ratios of every
  // size; the sine and cosine within 1.2e-16 over the phases 0 .. 2 pi + pi /
  // 4; every lane width gives the one-lane bits.
  std::int64_t worst_atan = 0;
  double worst_sin = 0.0, worst_cos = 0.0;
  int differ = 0;
  constexpr int kSteps = 40000;
  for (int i = 0; i < kSteps; i += 16) {
    alignas(16) double y[16], x[16];
    for (int k = 0; k < 16; ++k) {
      const double u = static_cast<double>(i + k) / kSteps;
      y[k] = (k % 2 ? -1.0 : 1.0) * std::pow(10.0, -6.0 + 12.0 * u);
      x[k] = (6.283185307179586 + 0.7853981633974483) * u;
    }
    const Lanes<16> a16 = lane_atan(Lanes<16>::load(y));
    const Lanes<16> s16 = lane_sin(Lanes<16>::load(x));
    Lanes<8> s8, c8;
    lane_sincos(Lanes<8>::load(x + 8), s8, c8);
    for (int k = 0; k < 16; ++k) {
      const double a = lane_atan(y[k]), s = lane_sin(x[k]), c = lane_cos(x[k]);
      worst_atan = std::max(worst_atan, ulps(a, std::atan(y[k])));
      worst_sin = std::max(worst_sin, std::fabs(s - std::sin(x[k])));
      worst_cos = std::max(worst_cos, std::fabs(c - std::cos(x[k])));
      differ += (a != std::atan(y[k])) + (s != std::sin(x[k]));
      ASSERT_TRUE(same(a16.get(k), a) && same(s16.get(k), s)) << y[k] << " " << x[k];
      if (k >= 8) {
        ASSERT_TRUE(same(s8.get(k - 8), s) && same(c8.get(k - 8), c)) << x[k];
      }
    }
  }
  EXPECT_LE(worst_atan, 1);
  EXPECT_LT(worst_sin, 1.2e-16);
  EXPECT_LT(worst_cos, 1.2e-16);
  EXPECT_GT(differ, 0);  // not the library functions under other names
}

// ============================================================ twiddle rows

TEST(SineWaveTwiddles, LiteralRows) {
  // Period 6 in full, then entries that hold the neighbour of the correctly
  // rounded value (their bits, and the nearest value they are not).
  EXPECT_TRUE(same_bits(sine_wave::table_cos(6),
                        Vec{0.5000000000000001, -0.5000000000000004, -1.0, -0.4999999999999998, 0.5000000000000001, 1.0}));
  EXPECT_TRUE(same_bits(sine_wave::table_sin(6), Vec{-0.8660254037844386, -0.8660254037844385, 1.2246467991473532e-16,
                                                     0.8660254037844387, 0.8660254037844386, 0.0}));
  const struct {
    std::uint64_t n, k;
    bool cos;
    std::uint64_t bits;
    double nearest;
  } rows[] = {
      {6, 1, false, 0xBFEBB67AE8584CA9, -0.8660254037844384}, {10, 3, true, 0xBFE9E3779B97F4A8, -0.8090169943749476},
      {17, 1, true, 0x3FE7A5F6075D4880, 0.7390089172206585},  {23, 21, true, 0x3FEED037EA3D2DBC, 0.9629172873477992},
      {32, 20, false, 0x3FEA9B66290EA1A4, 0.8314696123025455}, {40, 16, false, 0xBFDD0E2E2B44DDFE, -0.4539904997395467},
      {42, 12, false, 0xBFEDC9B7BE64378E, -0.9308737486442044}, {50, 20, true, 0xBFEC0AB44E81C059, -0.8763066800438635},
  };
  for (const auto& r : rows) {
    const double got = (r.cos ? sine_wave::table_cos(r.n) : sine_wave::table_sin(r.n))[r.k];
    EXPECT_TRUE(same(got, from_bits(r.bits))) << r.n << " " << r.k;
    EXPECT_EQ(ulps(got, r.nearest), 1) << r.n << " " << r.k;
  }
  // Every entry within one unit in the last place of the library's value at
  // the row's angle; the newest entry is exactly (1, +0.0); unused entries
  // are +0.0.
  for (std::uint64_t n = 6; n <= 50; ++n) {
    const auto& c = sine_wave::kCosTable[n - 6];
    const auto& s = sine_wave::kSinTable[n - 6];
    for (std::uint64_t k = 0; k < n; ++k) {
      const double th = (static_cast<double>(n - 1 - k) * sine_wave::kTwoPi) / static_cast<double>(n);
      EXPECT_LE(ulps(c[k], std::cos(th)), 1) << n << " " << k;
      EXPECT_LE(ulps(s[k], std::sin(th)), 1) << n << " " << k;
    }
    EXPECT_TRUE(same(c[n - 1], 1.0) && same(s[n - 1], 0.0));
    for (std::uint64_t k = n; k < 50; ++k) EXPECT_TRUE(same(c[k], 0.0) && same(s[k], 0.0));
  }
  // The lookup: literal rows for 6 .. 50, computed rows beside them.
  const struct {
    std::uint64_t n;
    bool literal;
  } which[] = {{5, false}, {6, true}, {50, true}, {51, false}, {1, false}, {0, false}};
  for (const auto& w : which) {
    const sine_wave::Rows r = sine_wave::twiddle_rows(w.n);
    const sine_wave::Rows c = sine_wave::compute_twiddles(w.n, 1.0 / static_cast<double>(w.n));
    ASSERT_EQ(r.cos.size(), w.n);
    if (w.literal) {
      EXPECT_TRUE(same_bits(r.cos, sine_wave::table_cos(w.n)) && same_bits(r.sin, sine_wave::table_sin(w.n)));
    } else {
      EXPECT_TRUE(same_bits(r.cos, c.cos) && same_bits(r.sin, c.sin)) << w.n;
    }
  }
  EXPECT_TRUE(same_bits(sine_wave::twiddle_rows(1).cos, Vec{1.0}) && same_bits(sine_wave::twiddle_rows(1).sin, Vec{0.0}));
}

TEST(SineWaveTwiddles, WindowTransformOrder) {
  // Eight values with eight lanes: eight products summed left to right; with
  // four lanes, one block of four, its sum, then the rest chained.
  const Vec x{1e16, 1.0, -1e16, 1.0, 3.0, 0.5, -0.25, 7.0, 2.0};
  const Vec c{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  const Vec s{0.5, -0.5, 0.5, 2.0, 0.0, 1.0, 1.0, 1.0, 3.0};
  const auto [rp8, ip8] = sine_wave::window_dft<8>(x.data(), c.data(), s.data(), 8);
  double want = 0.0, want_i = 0.0;
  for (int i = 0; i < 8; ++i) {
    want = want + std::fma(c[i], x[i], 0.0);
    want_i = want_i + std::fma(s[i], x[i], 0.0);
  }
  EXPECT_TRUE(same(rp8, want) && same(ip8, want_i));
  EXPECT_TRUE(same(rp8, 11.25));  // (1e16 + 1) - 1e16 loses the 1
  const auto [rp4, ip4] = sine_wave::window_dft<4>(x.data(), c.data(), s.data(), 7);
  double r4 = ((x[0] + x[1]) + x[2]) + x[3];
  r4 = std::fma(c[4], x[4], r4);
  r4 = std::fma(c[5], x[5], r4);
  r4 = std::fma(c[6], x[6], r4);
  EXPECT_TRUE(same(rp4, r4));
  (void)ip4;
  // Nine values with eight lanes: one block, then the ninth chained; 6 and 7
  // values with eight lanes are plain chains.
  const auto [rp9, ip9] = sine_wave::window_dft<8>(x.data(), c.data(), s.data(), 9);
  EXPECT_TRUE(same(rp9, std::fma(c[8], x[8], rp8)) && same(ip9, std::fma(s[8], x[8], ip8)));
  const auto [rp7, ip7] = sine_wave::window_dft<8>(x.data(), c.data(), s.data(), 7);
  double chain = 0.0;
  for (int i = 0; i < 7; ++i) chain = std::fma(c[i], x[i], chain);
  EXPECT_TRUE(same(rp7, chain));
  (void)ip7;
  // One value of -0.0 gives (+0.0, +0.0); no value gives (+0.0, +0.0).
  const double neg0 = -0.0, one = 1.0, zero = 0.0;
  const auto [rz, iz] = sine_wave::window_dft<4>(&neg0, &one, &zero, 1);
  EXPECT_TRUE(same(rz, 0.0) && same(iz, 0.0));
  const auto [re, ie] = sine_wave::window_dft<8>(nullptr, nullptr, nullptr, 0);
  EXPECT_TRUE(same(re, 0.0) && same(ie, 0.0));
}

// ============================================================ MSW examples

// The outputs of one bar from its transform, with the library functions.
std::pair<double, double> bar_outputs(double rp, double ip) {
  const double a = sine_wave::phase<double, sine_wave::LibraryTrig>(rp, ip);
  return {std::sin(a), std::fma(std::sin(a), kK, std::cos(a) * kK)};
}

TEST(MswExamples, WorkedSeries) {
  const double lead_up = std::fma(1.0, kK, std::cos(1.5707963267948966) * kK);
  const double lead_down = std::fma(-1.0, kK, std::cos(4.71238898038469) * kK);
  const struct {
    const char* name;
    Vec x;
    double period;
    Vec sine, lead;
  } rows[] = {
      // Window [1, 2]: rp = 1, ip = 0; the bar of 3 slides it to rp = 1, ip =
      // 0: phase pi / 2.
      {"period 2", {1.0, 2.0, 3.0}, 2.0, {1.0}, {lead_up}},
      // Period 2.9 runs as 2.
      {"period 2.9", {1.0, 2.0, 3.0}, 2.9, {1.0}, {lead_up}},
      // A constant series of zeros: rp = ip = 0, the +pi fallback.
      {"zeros", Vec(12, 0.0), 4.0, Vec(8, -1.0), Vec(8, lead_down)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const testing::Got g = testing::whole<MswApi>(r.x, {r.period}, {});
    ASSERT_TRUE(g.ok);
    EXPECT_TRUE(testing::same_vecs(g.outputs, {r.sine, r.lead}));
  }
  EXPECT_TRUE(same(lead_down, -0.7071067811865477));
  // Period 1 over x0, x1: the first window is (x0, +0.0), w = 2 pi, and the
  // bar gives rp = (x1 - x0) + fma(cos 2 pi, x0, -(0 * sin 2 pi)).
  const Vec x{3.0, 5.5};
  const double wr = std::cos(6.283185307179586), wi = std::sin(6.283185307179586);
  const double rp = (x[1] - x[0]) + std::fma(wr, x[0], -(0.0 * wi));
  const double ip = std::fma(wr, 0.0, x[0] * wi);
  const auto [s1, l1] = bar_outputs(rp, ip);
  const testing::Got g = testing::whole<MswApi>(x, {1.0}, {});
  ASSERT_TRUE(g.ok);
  EXPECT_TRUE(testing::same_vecs(g.outputs, {{s1}, {l1}}));
}

TEST(MswExamples, FirstWindowRowsAndLanes) {
  // The first transform: literal rows from 6 to 50 with four accumulator
  // lanes below 8, computed rows outside; the state carries those rows.
  const Vec x = testing::random_walk(120, 5);
  const struct {
    std::uint64_t p;
    bool literal, eight;
  } rows[] = {{5, false, false}, {7, true, false}, {8, true, true}, {50, true, true}, {51, false, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.p);
    const Series s(x);
    auto w = msw::indicator({&s, 1}, Vec{static_cast<double>(r.p)});
    ASSERT_TRUE(w.ok());
    const sine_wave::Rows rw = r.literal ? sine_wave::twiddle_rows(r.p)
                                         : sine_wave::compute_twiddles(r.p, 1.0 / static_cast<double>(r.p));
    EXPECT_TRUE(same_bits(w->state.cos_twiddles, rw.cos) && same_bits(w->state.sin_twiddles, rw.sin));
    // Rebuild the whole run: the first transform, then the slide.
    auto [rp, ip] = r.eight ? sine_wave::window_dft<8>(x.data(), rw.cos.data(), rw.sin.data(), r.p)
                            : sine_wave::window_dft<4>(x.data(), rw.cos.data(), rw.sin.data(), r.p);
    const double om = (1.0 / static_cast<double>(r.p)) * 6.283185307179586;
    const double wr = std::cos(om), wi = std::sin(om);
    Vec sine, lead;
    for (std::size_t j = r.p; j < x.size(); ++j) {
      msw::slide(rp, ip, wr, wi, x[j], x[j - r.p]);
      const auto [a, b] = bar_outputs(rp, ip);
      sine.push_back(a);
      lead.push_back(b);
    }
    EXPECT_TRUE(testing::same_vecs(outs(w->outputs), {sine, lead}));
    EXPECT_TRUE(same(w->state.state.rp, rp) && same(w->state.state.ip, ip));
    EXPECT_TRUE(same_bits(w->state.real, Vec(x.end() - static_cast<std::ptrdiff_t>(r.p), x.end())));
  }
}

TEST(MswExamples, PhaseFallbackAndWrap) {
  // |rp| <= 0.001 (the guard is strict) or NaN: +-pi, then the rp test;
  // otherwise the arctangent; every phase within [0, 2 pi].
  const struct {
    double rp, ip, phase;
  } rows[] = {
      {0.001, -5.0, 4.71238898038469},       // fallback -pi, rp >= 0: -pi + pi/2 + 2 pi
      {0.001, 5.0, 4.71238898038469},        // fallback +pi
      {-0.001, 5.0, 1.5707963267948966},     // +pi + pi, + pi / 2, - 2 pi
      {-0.001, -5.0, 1.5707963267948966},    // -pi + pi + pi / 2
      {kNaN, 1.0, 4.71238898038469},         // NaN rp: fallback, not below 0
      {1.0, kNaN, kNaN},                     // atan(NaN)
      {0.0010000000000000002, 0.0, 1.5707963267948966},
      {-1.0, 0.0, 4.71238898038469},         // atan(-0) + pi + pi / 2
      {1.0, -1.0, 0.7853981633974483},
      {-1.0, 1.0, 3.9269908169872414},
      {-1.0, -1.0, 5.497787143782138},
  };
  for (const auto& r : rows) {
    const double lib = sine_wave::phase<double, sine_wave::LibraryTrig>(r.rp, r.ip);
    const double lane = sine_wave::phase<double, sine_wave::LaneTrig>(r.rp, r.ip);
    const Lanes<2> two = sine_wave::phase<Lanes<2>, sine_wave::LaneTrig>(Lanes<2>::splat(r.rp), Lanes<2>::splat(r.ip));
    EXPECT_TRUE(same(lib, r.phase) || (std::isnan(lib) && std::isnan(r.phase))) << r.rp << " " << r.ip << ": " << lib;
    EXPECT_TRUE(same(lane, two.get(1)) || (std::isnan(lane) && std::isnan(two.get(1))));
    EXPECT_TRUE(std::fabs(lane - lib) <= 4.5e-16 || (std::isnan(lane) && std::isnan(lib))) << r.rp << " " << r.ip;
  }
}

TEST(MswNan, ANanPriceHoldsTheFallbackForGood) {
  // The sums are slid, never recomputed: from the NaN's bar on rp is NaN, and
  // every later bar gives -1 and its lead, in every form.
  Vec x = testing::random_walk(80, 3);
  x[30] = kNaN;
  const testing::Got g = testing::whole<MswApi>(x, {10.0}, {});
  ASSERT_TRUE(g.ok);
  for (std::size_t j = 0; j < g.outputs[0].size(); ++j) {
    const std::size_t bar = j + 10;
    if (bar < 30) {
      EXPECT_FALSE(std::isnan(g.outputs[0][j]));
      continue;
    }
    EXPECT_TRUE(same(g.outputs[0][j], -1.0)) << bar;
    EXPECT_TRUE(same(g.outputs[1][j], -0.7071067811865477)) << bar;
  }
  const Vec other = testing::random_walk(60, 4);
  const Series a(x), b(other);
  const std::array<Inputs, 2> assets{Inputs{&a, 1}, Inputs{&b, 1}};
  auto ba = msw::by_asset<2>(assets, Vec{10.0}, {});
  ASSERT_TRUE(ba.ok());
  EXPECT_TRUE(testing::same_bits(ba->outputs[0][0].view().subspan(20), Vec(50, -1.0)));
  EXPECT_TRUE(testing::same_bits(ba->outputs[0][1].view().subspan(20), Vec(50, -0.7071067811865477)));
}

// ============================================================ errors

TEST(MswErrors, EveryForm) {
  const testing::ErrorRow rows[] = {
      {"period 0.5", testing::call_form<MswApi>, 20, {{0.5}}, kInvalid, kInvalid, kInvalid},
      {"period 0", testing::call_form<MswApi>, 20, {{0.0}}, kInvalid, kInvalid, kInvalid},
      {"period NaN", testing::call_form<MswApi>, 20, {{kNaN}}, kInvalid, kInvalid, kInvalid},
      {"period +inf", testing::call_form<MswApi>, 20, {{kInf}}, kInvalid, kInvalid, kInvalid},
      {"period 1e300", testing::call_form<MswApi>, 20, {{1e300}}, kShort, kShort, kShort},
      {"p bars", testing::call_form<MswApi>, 10, {{10.0}}, kShort, kShort, kShort},
      {"p + 1 bars", testing::call_form<MswApi>, 11, {{10.0}}, kOk, kOk, kOk},
      {"period 1, two bars", testing::call_form<MswApi>, 2, {{1.0}}, kOk, kOk, kOk},
      {"period -3, empty", testing::call_form<MswApi>, 0, {{-3.0}}, kInvalid, kShort, kShort},
      // Lengths before periods, the longest period deciding by option.
      {"periods 0.5, 5 over 3 bars", testing::call_form<MswApi>, 3, {{0.5}, {5.0}}, kInvalid, kInvalid, kShort},
      {"periods 0.5, 2 over 3 bars", testing::call_form<MswApi>, 3, {{0.5}, {2.0}}, kInvalid, kInvalid, kInvalid},
  };
  testing::check_error_rows(rows);
  // The continuation: an empty chunk changes nothing.
  const Vec x = testing::random_walk(30, 2);
  const Series s(x);
  auto w = msw::indicator({&s, 1}, Vec{5.0});
  ASSERT_TRUE(w.ok());
  const std::string before = json::write(w->state);
  const Series none;
  EXPECT_EQ(msw::batch(w->state, {&none, 1}).error(), kShort);
  EXPECT_EQ(json::write(w->state), before);
}

TEST(MswErrors, MinData) {
  const struct {
    double period;
    std::uint64_t need;
  } rows[] = {{10, 11}, {10.9, 11}, {1, 2}, {0.5, 1}, {-3, 1}, {kNaN, 1}, {1e300, kCountMax}};
  for (const auto& r : rows) EXPECT_EQ(msw::min_data(Vec{r.period}), r.need) << r.period;
  for (const double p : {1.0, 7.0, 51.0}) {
    const std::size_t need = static_cast<std::size_t>(msw::min_data(Vec{p}));
    const Vec x = testing::random_walk(need, 1);
    const Series s(x), t(x.data(), need - 1);
    auto ok = msw::indicator({&s, 1}, Vec{p});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->outputs[0].size(), 1u);
    EXPECT_EQ(msw::indicator({&t, 1}, Vec{p}).error(), kShort);
  }
}

// ============================================================ state texts

TEST(MswJson, FormAndInvariants) {
  const Vec x{1.0, 2.0, 3.0};
  const Series s(x);
  auto w = msw::indicator({&s, 1}, Vec{2.0});
  ASSERT_TRUE(w.ok());
  const std::string st = R"({"rp":1.0,"ip":0.0,"wr":-1.0,"wi":1.2246467991473532e-16})";
  const std::string rows_text = R"("cos_twiddles":[-1.0,1.0],"sin_twiddles":[1.2246467991473532e-16,0.0])";
  const std::string text = R"({"state":)" + st + R"(,"real":[2.0,3.0],"period":2,)" + rows_text + "}";
  EXPECT_EQ(json::write(w->state), text);
  const testing::TextRow rows[] = {
      {text, ""},
      {text + "\n", ""},
      {R"([{"rp":1.0,"ip":0.0,"wr":-1.0,"wi":1.2246467991473532e-16},[2.0,3.0],2,[-1.0,1.0],[1.2246467991473532e-16,0.0]])", ""},
      {R"({"x":[1,{}],"period":2,"real":[2,3],"state":[1,0,-1,1.2246467991473532e-16],)" + rows_text + "}", ""},
      {R"({"state":)" + st + R"(,"real":[2.0,3.0],"period":2,"cos_twiddles":[-1.0,1.0]})", "missing field `sin_twiddles` at line 1 column 121"},
      {R"({"state":)" + st + R"(,"real":[2.0,3.0],"period":2,"period":2,)" + rows_text + "}", "duplicate field `period` at line 1 column 104"},
      {R"({"state":)" + st + R"(,"real":[2.0,3.0],"period":2.0,)" + rows_text + "}", "invalid type: floating point `2.0`, expected u64 at line 1 column 96"},
      {R"({"state":)" + st + R"(,"real":[2.0,3.0],"period":-1,)" + rows_text + "}", "invalid value: integer `-1`, expected u64 at line 1 column 95"},
      {R"([)" + st + R"(,[2.0,3.0],2,[-1.0,1.0]])", "invalid length 4, expected struct IndicatorState with 5 elements at line 1 column 82"},
      {R"({"state":[1.0,0.0,-1.0],"real":[2.0,3.0],"period":2,)" + rows_text + "}", "invalid length 3, expected struct State with 4 elements at line 1 column 23"},
      {text + "x", "trailing characters at line 1 column 166"},
      // The continuation's invariants.
      {R"({"state":)" + st + R"(,"real":[1.0,2.0,3.0],"period":2,)" + rows_text + "}", "invalid state: `real` holds 3 values, expected `period` 2 at line 1 column 169"},
      {R"({"state":)" + st + R"(,"real":[],"period":0,"cos_twiddles":[],"sin_twiddles":[]})", "invalid state: `period` is 0, expected at least 1 at line 1 column 124"},
      {R"({"state":)" + st + R"(,"real":[2.0,3.0],"period":2,"cos_twiddles":[1.0],"sin_twiddles":[1.2246467991473532e-16,0.0]})", "invalid state: `cos_twiddles` holds 1 values, expected `period` 2 at line 1 column 160"},
  };
  testing::check_text_rows<msw::IndicatorState>(rows, text);
  // null reads as NaN: a state that has taken in a NaN reads back and goes on
  // with the fallback.
  const Vec nx{1.0, 2.0, kNaN};
  const Series ns(nx);
  auto n = msw::indicator({&ns, 1}, Vec{2.0});
  ASSERT_TRUE(n.ok());
  const std::string nt = json::write(n->state);
  EXPECT_NE(nt.find(R"("rp":null)"), std::string::npos) << nt;
  auto back = json::read<msw::IndicatorState>(nt);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(json::write(back.value()), nt);
  const Vec more{4.0, 5.0};
  const Series ms(more);
  auto c = msw::batch(back.value(), {&ms, 1});
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(testing::same_vecs(outs(c.value()), {{-1.0, -1.0}, {-0.7071067811865477, -0.7071067811865477}}));
}

TEST(MswJson, StatesOfEveryFormContinueAlike) {
  // A split run continues bit for bit; the batch forms hand out the states
  // the whole run ends with.
  const Vec x = testing::random_walk(150, 9);
  const Vec head(x.begin(), x.begin() + 100), tail(x.begin() + 100, x.end());
  const testing::Got whole = testing::whole<MswApi>(x, {14.0}, {});
  const testing::Got split = testing::continued<MswApi>(head, tail, {14.0}, {});
  ASSERT_TRUE(whole.ok && split.ok);
  EXPECT_EQ(split.state, whole.state);
  for (auto& v : const_cast<testing::Got&>(whole).outputs) v.erase(v.begin(), v.begin() + 86);
  EXPECT_TRUE(testing::same_vecs(split.outputs, whole.outputs));
  const Series s(x), h(head);
  const std::array<Inputs, 2> assets{Inputs{&h, 1}, Inputs{&s, 1}};
  auto ba = msw::by_asset<2>(assets, Vec{14.0}, {});
  const Vec sets[2] = {{14.0}, {6.0}};
  const std::array<Options, 2> o{Options(sets[0]), Options(sets[1])};
  auto bo = msw::by_option<2>({&s, 1}, o, {});
  ASSERT_TRUE(ba.ok() && bo.ok());
  EXPECT_EQ(json::write(ba->states[1]), whole.state);
  EXPECT_EQ(json::write(bo->states[0]), whole.state);
}

// ============================================================ cross forms

TEST(MswCrossForm, AllForms) {
  for (auto c : std::vector<testing::CrossCase>{
           {"p14", {14.0}, {{5}, {14}, {1}, {2}, {30}, {7.9}, {50}, {51}}},
           {"p1", {1.0}, {{1}, {8}, {2}}},
           {"p7", {7.0}, {{7}, {64}, {4}}},
       }) {
    testing::check_cross_forms<MswApi>(c);
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<MswApi>(c);
  }
}

// ============================================================ ADAPTIVEMSW

// The lanes' outputs against the whole run: the discriminator's lane
// arctangent moves smooth_period (dc_period) in its last bits; sine and
// lead_sine move only where that changes a window length (not in these
// series). States: the price windows and the discriminator to 9 digits.
struct AdaptiveApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::adaptivemsw)
  using Desc = adaptivemsw::Desc;
  template <std::size_t N>
  static Result<BatchRun<State>> by_option(Inputs, std::span<const Options>, Flags) {
    ADD_FAILURE() << "no by-option form";
    return IndicatorError::InvalidOptions;
  }
  static constexpr double kLaneTolerance = 1e-10;
  static std::string lane_state_key(const State& s) {
    char sp[40];
    std::snprintf(sp, sizeof sp, "%.9g %.9g", s.hd.smooth_period, s.hd.period);
    return json::write(s.price_buf) + sp;
  }
};

// ADAPTIVEMSW written out: the discriminator's smooth_period of each bar
// (its own whole run), the window of the newest w prices, the transform with
// eight lanes against the literal rows, MSW's phase and lines.
std::vector<Vec> adaptive_definition(const Vec& x) {
  const Series s(x);
  auto h = homodynediscriminator::indicator({&s, 1}, Vec{});
  EXPECT_TRUE(h.ok());
  const auto sp = h->outputs[0].view();
  Vec sine, lead, dc;
  for (std::size_t t = 22; t < x.size(); ++t) {
    const double p = sp[t - 22];
    const std::uint64_t held = std::min<std::uint64_t>(t + 1, 50);
    std::uint64_t w = to_count(p + 0.5);
    w = w < 6 ? 6 : std::min(w, held);
    const auto [re, im] = sine_wave::window_dft<8>(x.data() + t + 1 - w, sine_wave::table_cos(w).data(),
                                                   sine_wave::table_sin(w).data(), w);
    const auto [a, b] = bar_outputs(re, im);
    sine.push_back(a);
    lead.push_back(b);
    dc.push_back(p);
  }
  return {sine, lead, dc};
}

TEST(AdaptiveMswExamples, TheDefinitionWrittenOut) {
  // A cycle of 20 bars (windows of about 20), a random walk (windows that
  // move), a cycle of 60 bars (windows held at 50) and a short series.
  Vec cycle(200), long_cycle(200);
  for (std::size_t i = 0; i < 200; ++i) {
    cycle[i] = 100.0 + 5.0 * std::sin(6.283185307179586 * static_cast<double>(i) / 20.0);
    long_cycle[i] = 100.0 + 5.0 * std::sin(6.283185307179586 * static_cast<double>(i) / 60.0);
  }
  for (const Vec& x : {cycle, testing::random_walk(300, 4), long_cycle, testing::random_walk(23, 5)}) {
    const testing::Got g = testing::whole<AdaptiveApi>(x, {}, {1});
    ASSERT_TRUE(g.ok);
    EXPECT_TRUE(testing::same_vecs(g.outputs, adaptive_definition(x)));
    const testing::Got plain = testing::whole<AdaptiveApi>(x, {}, {});
    const std::vector<Vec> want = adaptive_definition(x);
    EXPECT_TRUE(testing::same_vecs(plain.outputs, {want[0], want[1], {}}));
  }
  // Zeros: every transform is (0, 0), the +pi fallback.
  const testing::Got z = testing::whole<AdaptiveApi>(Vec(40, 0.0), {}, {});
  ASSERT_TRUE(z.ok);
  EXPECT_TRUE(testing::same_vecs(z.outputs, {Vec(18, -1.0), Vec(18, -0.7071067811865477), {}}));
}

TEST(AdaptiveMswExamples, WindowLengths) {
  // The window follows smooth_period + 0.5 (halves up), at least 6, at most
  // the prices held and 50.
  const Vec x = testing::random_walk(60, 8);
  const struct {
    std::size_t held;
    double smooth_period;
    std::uint64_t w;
  } rows[] = {
      {60, 6.4999, 6}, {60, 6.5, 7},   {60, 49.6, 50}, {60, 5.4, 6},  {60, kNaN, 6},     {60, -3.0, 6},
      {60, 1e300, 50}, {23, 30.0, 23}, {23, 22.5, 23}, {23, 22.4, 22}, {60, 20.49, 20}, {6, 40.0, 6},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.held) + " held, period " + std::to_string(r.smooth_period));
    adaptivemsw::PriceBuffer buf;
    for (std::size_t i = 0; i < r.held; ++i) buf.push(x[i]);
    double sine = 0.0, lead = 0.0;
    adaptivemsw::window_lines(buf, r.smooth_period, sine, lead);
    const auto [re, im] = sine_wave::window_dft<8>(x.data() + r.held - r.w, sine_wave::table_cos(r.w).data(),
                                                   sine_wave::table_sin(r.w).data(), r.w);
    const auto [a, b] = bar_outputs(re, im);
    EXPECT_TRUE(same(sine, a) && same(lead, b));
  }
}

TEST(AdaptiveMswNan, ANanPriceGivesTheFallbackWhileItIsInTheWindow) {
  Vec x = testing::random_walk(120, 6);
  x[60] = kNaN;
  const testing::Got g = testing::whole<AdaptiveApi>(x, {}, {1});
  ASSERT_TRUE(g.ok);
  EXPECT_TRUE(testing::same_vecs(g.outputs, adaptive_definition(x)));
  for (std::size_t t = 60; t < 66; ++t) {  // the window holds at least 6 prices
    EXPECT_TRUE(same(g.outputs[0][t - 22], -1.0)) << t;
    EXPECT_TRUE(same(g.outputs[1][t - 22], -0.7071067811865477)) << t;
  }
  EXPECT_FALSE(std::isnan(g.outputs[2].back()));  // the period stays a number
}

TEST(AdaptiveMswErrors, EveryForm) {
  const Vec x = testing::random_walk(60, 2);
  for (const std::size_t n : {0, 5, 22, 23}) {
    SCOPED_TRACE(n);
    const Series s(x.data(), n), l(x);
    const IndicatorError want = n < 23 ? kShort : kOk;
    EXPECT_EQ(testing::kind_of(adaptivemsw::indicator({&s, 1}, Vec{})), want);
    const std::array<Inputs, 2> assets{Inputs{&l, 1}, Inputs{&s, 1}};
    auto a = adaptivemsw::by_asset<2>(assets, Vec{}, {});
    EXPECT_EQ(testing::kind_of(a), want);
    if (a.ok()) {
      EXPECT_EQ(a->outputs[1][0].size(), 1u);
      EXPECT_EQ(a->outputs[1][2].size(), 0u);
    }
  }
  EXPECT_EQ(adaptivemsw::min_data(Vec{}), 23u);
  const Series s(x);
  auto w = adaptivemsw::indicator({&s, 1}, Vec{});
  ASSERT_TRUE(w.ok());
  const std::string before = json::write(w->state);
  const Series none;
  EXPECT_EQ(adaptivemsw::batch(w->state, {&none, 1}).error(), kShort);
  EXPECT_EQ(json::write(w->state), before);
}

TEST(AdaptiveMswJson, FormAndInvariants) {
  const Vec x = testing::random_walk(23, 3);
  const Series s(x);
  auto w = adaptivemsw::indicator({&s, 1}, Vec{});
  ASSERT_TRUE(w.ok());
  const std::string text = json::write(w->state);
  const std::string hd_text = json::write(w->state.hd), buf_text = json::write(w->state.price_buf);
  EXPECT_EQ(text, R"({"hd":)" + hd_text + R"(,"price_buf":)" + buf_text + "}");
  EXPECT_NE(buf_text.find(R"("index":23,"count":23})"), std::string::npos) << buf_text;
  EXPECT_EQ(w->state.price_buf.values().size(), 23u);
  EXPECT_TRUE(same_bits(w->state.price_buf.values(), x));
  std::string few = buf_text;  // four prices held
  few.replace(few.find(R"("index":23,"count":23)"), 21, R"("index":4,"count":4)");
  std::string extra = buf_text;
  extra.insert(extra.size() - 1, R"(,"x":1)");
  // Messages as substrings: the texts hold random prices of any length.
  const struct {
    std::string text;
    const char* error;
  } rows[] = {
      {text, nullptr},
      {text + " \n", nullptr},
      {R"({"price_buf":)" + buf_text + R"(,"hd":)" + hd_text + "}", nullptr},
      {R"({"hd":)" + hd_text + R"(,"other":[1,{"a":null}],"price_buf":)" + buf_text + "}", nullptr},
      {"[" + hd_text + "," + buf_text + "]", nullptr},
      {"[" + hd_text + "]", "invalid length 1, expected struct State with 2 elements"},
      {R"({"hd":)" + hd_text + "}", "missing field `price_buf`"},
      {R"({"hd":)" + hd_text + R"(,"hd":)" + hd_text + R"(,"price_buf":)" + buf_text + "}", "duplicate field `hd`"},
      {text + ",", "trailing characters"},
      {R"({"hd":)" + hd_text + R"(,"price_buf":)" + extra + "}", "unknown field `x`"},
      {R"({"hd":)" + hd_text + R"(,"price_buf":)" + few + "}",
       "invalid state: `price_buf.count` 4 is below 5 (a window needs 6 prices)"},
      {"1", "invalid type: integer `1`, expected struct State"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 40));
    testing::expect_read(json::read<adaptivemsw::State>(r.text), r.error, text.c_str());
  }
}

TEST(AdaptiveMswCrossForm, AllForms) {
  for (auto c : std::vector<testing::CrossCase>{{"no options", {}, {}, 240}, {"long", {}, {}, 600}}) {
    testing::check_cross_forms<AdaptiveApi>(c);
    c.make_inputs = testing::non_finite_inputs;
    testing::check_cross_forms<AdaptiveApi>(c);
  }
}

// ============================================================ lanes

// One asset alone in a one-lane group (N = 2 with a longer partner) and in
// groups of 2, 4, 8 and 16 beside assets of other lengths (so that it changes
// groups between segments), by asset; by option, a period beside others:
// the same bits every time, and within the lane tolerance of the whole run.
template <class Ns>
void same_bits_whatever_the_group(Vec options, double tolerance) {
  const Vec a = testing::random_walk(300, 5);
  std::vector<Vec> others;
  for (std::uint32_t k = 1; k <= 15; ++k) others.push_back(testing::random_walk(300 - 7 * k, 20 + k));
  const Series sa(a);
  std::vector<Series> so(others.begin(), others.end());
  const testing::Bools all(1, 1);
  const auto run = [&](auto n_tag) {
    constexpr std::size_t N = decltype(n_tag)::value;
    std::array<Inputs, N> assets;
    assets[0] = Inputs{&sa, 1};
    for (std::size_t k = 1; k < N; ++k) assets[k] = Inputs{&so[k - 1], 1};
    auto r = Ns::template by_asset<N>(assets, options, testing::flags_of(all));
    EXPECT_TRUE(r.ok());
    return std::move(r.value());
  };
  const auto r2 = run(std::integral_constant<std::size_t, 2>{});
  const auto check = [&](const auto& r) {
    EXPECT_TRUE(testing::same_outputs(r.outputs[0], r2.outputs[0]));
    // The state too, its rings read in age order (the other assets set the
    // length of the last kernel call, which decides where they stand).
    EXPECT_EQ(json::write(testing::listed_rings_oldest_first<typename Ns::Desc>(r.states[0])),
              json::write(testing::listed_rings_oldest_first<typename Ns::Desc>(r2.states[0])));
  };
  check(run(std::integral_constant<std::size_t, 4>{}));
  check(run(std::integral_constant<std::size_t, 8>{}));
  check(run(std::integral_constant<std::size_t, 16>{}));
  // The whole run keeps the library functions.
  auto whole = Ns::indicator({&sa, 1}, options, testing::flags_of(all));
  ASSERT_TRUE(whole.ok());
  EXPECT_FALSE(testing::same_outputs(whole->outputs, r2.outputs[0]));
  EXPECT_TRUE(testing::close_outputs(whole->outputs, r2.outputs[0], tolerance));
}

TEST(SineWaveLanes, TheSameBitsWhateverTheGroup) {
  same_bits_whatever_the_group<MswApi>({14.0}, kMswLaneTolerance);
  same_bits_whatever_the_group<AdaptiveApi>({}, 1e-10);
  // By option: period 14 beside 2, 4, 8 or 16 sets of other periods.
  const Vec x = testing::random_walk(300, 5);
  const Series s(x);
  const Vec sets[16] = {{14}, {3}, {51}, {7}, {2}, {30}, {9}, {1}, {14.5}, {40}, {5}, {22}, {6}, {11}, {50}, {8}};
  std::vector<Options> o(std::begin(sets), std::end(sets));
  auto b2 = msw::by_option<2>({&s, 1}, std::span<const Options>(o).first(2), {});
  auto b4 = msw::by_option<4>({&s, 1}, std::span<const Options>(o).first(4), {});
  auto b8 = msw::by_option<8>({&s, 1}, std::span<const Options>(o).first(8), {});
  auto b16 = msw::by_option<16>({&s, 1}, o, {});
  ASSERT_TRUE(b2.ok() && b4.ok() && b8.ok() && b16.ok());
  for (const auto* r : {&b4.value(), &b8.value(), &b16.value()}) {
    EXPECT_TRUE(testing::same_outputs(r->outputs[0], b2->outputs[0]));
    EXPECT_TRUE(testing::same_outputs(r->outputs[1], b2->outputs[1]));
  }
  EXPECT_TRUE(testing::same_outputs(b16->outputs[8], b16->outputs[0]));  // 14.5 runs as 14
}

}  // namespace
}  // namespace ovira
