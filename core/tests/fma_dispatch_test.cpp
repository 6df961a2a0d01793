// The FMA-targeted kernel copies give the same bits as the baseline ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "common/cpu.hpp"
#include "indicators/bands/bbands.hpp"
#include "indicators/chande/vidya.hpp"
#include "indicators/kaufman/kama.hpp"
#include "indicators/ma_oscillators/macd.hpp"
#include "indicators/ma_oscillators/ppo.hpp"
#include "indicators/moving_averages/ema.hpp"
#include "indicators/moving_averages/wilders.hpp"
#include "indicators/trend_direction/psar.hpp"
#include "indicators/true_range/atr.hpp"
#include "indicators/ultimate_elder/elderray.hpp"
#include "indicators/weighted_averages/tema.hpp"
#include "indicators/weighted_averages/wma.hpp"

namespace ovira {
namespace {

// Builds a random walk that starts at 100 and adds one standard normal step per element, so each
// value is the running sum. A fixed seed gives the same series on every call within one build.
std::vector<double> walk(std::size_t n, unsigned seed) {
  std::mt19937_64 g(seed);
  std::normal_distribution<double> d(0.0, 1.0);
  std::vector<double> x(n);
  double v = 100.0;
  for (auto& e : x) e = (v += d(g));
  return x;
}

bool same_bits(const std::vector<std::vector<OutVec>>& a, const std::vector<std::vector<OutVec>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return false;
    for (std::size_t m = 0; m < a[i].size(); ++m) {
      if (a[i][m].size() != b[i][m].size()) return false;
      if (a[i][m].size() && std::memcmp(a[i][m].data(), b[i][m].data(), a[i][m].size() * sizeof(double)) != 0)
        return false;
    }
  }
  return true;
}

// Whole input and a 16-asset batch, once per kernel copy.
template <class Whole, class Batch>
void expect_same_either_way(Whole whole, Batch batch) {
  // The baseline copy runs first, then the FMA-targeted copy, with the same closures and inputs.
  // Any difference between w0/b0 and w1/b1 can therefore come only from the kernel choice.
  set_fma_kernels(false);
  auto w0 = whole();
  auto b0 = batch();
  set_fma_kernels(true);
  auto w1 = whole();
  auto b1 = batch();
  set_fma_kernels(true);
  // Both kernel copies must succeed before the comparison, because value() is read on all four
  // results below.
  ASSERT_TRUE(w0.ok() && w1.ok() && b0.ok() && b1.ok());
  // Each single-series output is wrapped in a one-element outer vector so the same nested
  // comparison serves both shapes.
  std::vector<std::vector<OutVec>> a, b;
  a.push_back(std::move(w0.value().outputs));
  b.push_back(std::move(w1.value().outputs));
  EXPECT_TRUE(same_bits(a, b));
  // Batch outputs are already nested as one entry per asset, so they are compared directly.
  EXPECT_TRUE(same_bits(b0.value().outputs, b1.value().outputs));
}

TEST(FmaDispatch, KernelCopiesAgreeBitForBit) {
  // The two walks use different seeds, so they move independently over 3000 points.
  const auto h = walk(3000, 1), c = walk(3000, 2);
  std::vector<double> hi(3000), lo(3000);
  // hi is the larger of the two walks plus 0.5 and lo is the smaller minus 0.5. So hi > lo always
  // holds, and the close c stays strictly inside [lo, hi].
  for (std::size_t i = 0; i < 3000; ++i) {
    hi[i] = std::max(h[i], c[i]) + 0.5;
    lo[i] = std::min(h[i], c[i]) - 0.5;
  }
  const Series one[] = {c};
  const Series hlc[] = {hi, lo, c};
  // All 16 assets get identical inputs, so every lane of the 16-wide batch sees the same data.
  std::vector<Inputs> assets1(16, Inputs(one)), assets3(16, Inputs(hlc));
  const double p14[] = {14.0};
  const double bb[] = {20.0, 2.0};
  const bool all[] = {true, true, true};

  expect_same_either_way([&] { return ema::indicator(one, p14, {}); },
                         [&] { return ema::by_asset<16>(assets1, p14, {}); });
  expect_same_either_way([&] { return wilders::indicator(one, p14, {}); },
                         [&] { return wilders::by_asset<16>(assets1, p14, {}); });
  expect_same_either_way([&] { return tema::indicator(one, p14, all); },
                         [&] { return tema::by_asset<16>(assets1, p14, all); });
  expect_same_either_way([&] { return atr::indicator(hlc, p14, all); },
                         [&] { return atr::by_asset<16>(assets3, p14, all); });
  expect_same_either_way([&] { return bbands::indicator(one, bb, {}); },
                         [&] { return bbands::by_asset<16>(assets1, bb, {}); });
  const double p12_26[] = {12.0, 26.0};
  const double p12_26_9[] = {12.0, 26.0, 9.0};
  expect_same_either_way([&] { return ppo::indicator(one, p12_26, all); },
                         [&] { return ppo::by_asset<16>(assets1, p12_26, all); });
  expect_same_either_way([&] { return macd::indicator(one, p12_26_9, all); },
                         [&] { return macd::by_asset<16>(assets1, p12_26_9, all); });
  expect_same_either_way([&] { return elderray::indicator(hlc, p14, all); },
                         [&] { return elderray::by_asset<16>(assets3, p14, all); });
  const double v5_20[] = {5.0, 20.0, 0.2};
  const bool all4[] = {true, true, true, true};
  expect_same_either_way([&] { return vidya::indicator(one, v5_20, all4); },
                         [&] { return vidya::by_asset<16>(assets1, v5_20, all4); });
  const double p10[] = {10.0};
  expect_same_either_way([&] { return kama::indicator(one, p10, all); },
                         [&] { return kama::by_asset<16>(assets1, p10, all); });
  // WMA has no fused operation: its one-lane loop runs the FMA-targeted copy
  // for the encoding alone, its lane groups the baseline.
  expect_same_either_way([&] { return wma::indicator(one, p14, all); },
                         [&] { return wma::by_asset<16>(assets1, p14, all); });
  // PSAR takes only the high and low series, so it gets its own two-series inputs and 16-asset
  // batch.
  const Series hl[] = {hi, lo};
  std::vector<Inputs> assets2(16, Inputs(hl));
  const double sar[] = {0.02, 0.2};  // the candidate stop is one fused multiply-add
  expect_same_either_way([&] { return psar::indicator(hl, sar, {}); },
                         [&] { return psar::by_asset<16>(assets2, sar, {}); });
}

#if OVIRA_SSE2
// The lane fused multiply-add has two paths (lanes.hpp): the instruction where
// the processor has it, std::fma element by element elsewhere. Both against
// std::fma, on the cases where a separate product and sum would differ.
TEST(FmaDispatch, LaneFmaPathsAgreeWithStdFma) {
  // tiny is the smallest positive subnormal double, 2^-1074.
  const double inf = INFINITY, nan = NAN, tiny = 4.9406564584124654e-324;
  // Example for the first case: (1+2^-52)(1-2^-52) is exactly 1-2^-104. A fused multiply-add
  // returns -2^-104, while a product rounded to 1.0 and then summed returns 0.
  const double cases[][3] = {
      {1.0 + 0x1p-52, 1.0 - 0x1p-52, -1.0},  // the product's rounding error alone
      {0.1, 10.0, -1.0},
      {1e308, 10.0, -inf},
      {1e308, 10.0, -1e308},                 // product overflows, sum does not
      {tiny, 0.5, 0.0},                      // subnormal product
      {-0.0, 1.0, 0.0},
      {-0.0, 1.0, -0.0},
      {inf, 0.0, 1.0},
      {nan, 1.0, 1.0},
      {2.0, 3.0, nan},
  };
  for (const auto& k : cases) {
    const double want = std::fma(k[0], k[1], k[2]);
    // _mm_set_pd puts its first argument in the high lane. Lane 1 therefore computes the case
    // itself, and lane 0 computes k[0]*k[1]+1.0, which checks that the lanes do not mix.
    const detail::Pair a = _mm_set_pd(k[0], k[0]), b = _mm_set_pd(k[1], k[1]), c = _mm_set_pd(k[2], 1.0);
    double got[2];
    _mm_storeu_pd(got, detail::p_fma(a, b, c));
    // The comparison is bitwise, so NaN results and the sign of zero must match std::fma exactly.
    EXPECT_EQ(0, std::memcmp(&got[1], &want, sizeof want)) << k[0] << " " << k[1] << " " << k[2];
    const double want0 = std::fma(k[0], k[1], 1.0);
    EXPECT_EQ(0, std::memcmp(&got[0], &want0, sizeof want0));
#if OVIRA_FMA_LANES_SWITCH
    // The instruction path is exercised only when detail::g_fma_lanes is set. Otherwise only the
    // dispatched p_fma above is checked.
    if (detail::g_fma_lanes) {
      _mm_storeu_pd(got, detail::p_fma_hw(a, b, c));
      EXPECT_EQ(0, std::memcmp(&got[1], &want, sizeof want)) << k[0] << " " << k[1] << " " << k[2];
      EXPECT_EQ(0, std::memcmp(&got[0], &want0, sizeof want0));
    }
#endif
  }
}
#endif

}  // namespace
}  // namespace ovira
