// The matcher's candidate sets against the definitions they are derived from:
// the per-bar sets give exactly the bits tests, and the set walk gives the
// same ids and the same feature caches as trying every pattern one by one,
// also on hand-made windows whose bars have no class or several.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "candle_indicators/candidate_sets.hpp"
#include "candle_indicators/candlestick.hpp"
#include "candle_indicators/matcher.hpp"
#include "candlestick_test_util.hpp"

namespace {

using namespace ovira;
using namespace ovira::candle;

// Mandatory words of every kind: one class with random flags (the usual
// bar), no class, two or three classes, and stray high bits.
std::vector<std::uint32_t> sample_words(std::uint64_t seed, std::size_t n) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t flags = static_cast<std::uint32_t>(rng()) & kFlagBits;
    std::uint32_t classes = 0;
    switch (i % 4) {
      case 0:
      case 1: classes = 1u << (rng() % kClassCount); break;
      case 2: classes = 0; break;
      default: classes = static_cast<std::uint32_t>(rng()) & kClassBits; break;
    }
    out.push_back(classes | flags);
  }
  for (unsigned c = 0; c < kClassCount; ++c)
    for (std::uint32_t f = 0; f < 128; ++f) out.push_back((1u << c) | (f << 21));
  return out;
}

TEST(CandlestickSets, BarSetsAreTheBitsTests) {
  for (std::uint32_t m : sample_words(3, 4000)) {
    for (std::size_t j = 0; j <= kMaxBars; ++j) {
      const sets::PatternSet got = sets::bar_passes(j, m);
      for (const PatternDef& d : kPatterns) {
        // No test on a bar before w0: every bar passes there.
        const bool want = j > d.bars || bits_pass(sets::test_at(d, j), m);
        ASSERT_EQ(got.has(sets::kPosition[d.id]), want) << "pattern " << int(d.id) << " distance " << j << " word "
                                                         << std::hex << m;
      }
    }
  }
}

TEST(CandlestickSets, WalkAgreesWithTryingEveryPattern) {
  // Real windows from a random series, with their bars' words then disturbed:
  // flags flipped, classes added or removed. The newest bar keeps one class so
  // that the window is tried at all.
  const cdl_test::Bars b = cdl_test::random_bars(5, 1500);
  const auto in = b.all();
  const Ohlc prices{in[0], in[1], in[2], in[3]};
  std::mt19937_64 rng(9);
  std::size_t matched = 0;
  for (std::uint8_t filter : {std::uint8_t{255}, std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{3}}) {
    State s = State::warm_up(in[0], in[1], in[2], in[3], 10, 3, 2, 9);
    for (std::size_t i = 14; i < b.size(); ++i) {
      s.push_bar(b.o[i], b.h[i], b.l[i], b.c[i], b.c[i - 1]);
      State a = s;
      const std::span<CandleBits> w = a.window();
      for (std::size_t k = 0; k + 1 < w.size(); ++k) {
        switch (rng() % 6) {
          case 0: w[k].mandatory ^= 1u << (21 + rng() % 7); break;
          case 1: w[k].mandatory |= 1u << (rng() % kClassCount); break;
          case 2: w[k].mandatory &= ~kClassBits; break;
          default: break;
        }
      }
      State f = a;
      const std::size_t count = 1 + rng() % kWindow;  // windows of 1 to 5 bars too
      const MatchList x =
          match_patterns(a.window().subspan(kWindow - count), prices, i, a.ema_state, filter, Candidates::Index);
      const MatchList y = match_patterns(f.window().subspan(kWindow - count), prices, i, f.ema_state, filter,
                                         Candidates::AllPatterns);
      ASSERT_EQ(std::vector<std::uint8_t>(x.view().begin(), x.view().end()),
                std::vector<std::uint8_t>(y.view().begin(), y.view().end()))
          << "bar " << i;
      ASSERT_EQ(a, f) << "bar " << i;
      matched += x.count;
    }
  }
  EXPECT_GT(matched, 300u);
}

}  // namespace
