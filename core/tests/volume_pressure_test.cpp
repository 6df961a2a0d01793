// The volume-pressure family: WAD, CHAIKINMF, MARKETFI.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cross_form.hpp"
#include "indicators/volume_pressure/chaikinmf.hpp"
#include "indicators/volume_pressure/marketfi.hpp"
#include "indicators/volume_pressure/wad.hpp"
#include "json/record.hpp"

namespace ovira {
namespace {

using testing::same_bits;
using Vec = std::vector<double>;

// Non-finite values used as bar inputs, as option values and as expected outputs in the tables
// below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// MARKETFI divides by this floor when the volume is at or below it. For example, (11 - 10) / kEps
// = 2^52 = 4503599627370496, while a volume of 2 * kEps is kept and gives 2^51.
constexpr double kEps = 2.220446049250313e-16;  // 2^-52

// Adapters that check_cross_forms takes as its template argument. WAD and MARKETFI come from the
// by-asset-only macro; ChaikinmfApi below adds the by-option part and its own lane-state key.
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(WadApi, ::ovira::wad);
OVIRA_CROSS_FORM_API_BY_ASSET_ONLY(MarketfiApi, ::ovira::marketfi);
// Batch lanes hand the ring of pairs back in the layout of their form (by
// asset as the last kernel call left it, by option oldest first): their
// states are compared in age order.
struct ChaikinmfApi {
  OVIRA_CROSS_FORM_API_COMMON_(::ovira::chaikinmf)
  OVIRA_CROSS_FORM_API_BY_OPTION_(chaikinmf)
  static std::string lane_state_key(const State& s) {
    // The key is built from the ring's entries read oldest first. Two states holding the same bars
    // therefore compare equal even when their storage offsets differ. The lambda names the ring
    // field to reorder.
    return testing::rings_in_age_order(s, [](State& t) { return std::tie(t.buffer); });
  }
};

// Copies an output into a plain vector so that same_bits can compare it with a Vec of expected
// values.
Vec values(const OutVec& v) { return Vec(v.begin(), v.end()); }

template <std::size_t K>
std::array<Series, K> views(const std::array<Vec, K>& v) {
  // Makes one Series per input vector, in the order given, so callers pass [high, low, close] or
  // [high, low, close, volume] as each indicator expects.
  std::array<Series, K> s;
  for (std::size_t k = 0; k < K; ++k) s[k] = Series(v[k]);
  return s;
}

// A state text read back: accepted or refused (with the message's start).
struct TextCase {
  const char* text;
  // Matched with find, so any fragment of the message will do; an empty fragment only requires
  // that reading fails.
  const char* error;  // nullptr: read
};
template <class S>
void check_texts(std::initializer_list<TextCase> cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = json::read<S>(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      // ASSERT stops this case before error() is read on a result that unexpectedly succeeded.
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
}

// ---------------------------------------------------------------- WAD

TEST(VolumePressureExamples, WadTable) {
  // want holds one value per bar after the first, because the first bar only supplies the previous
  // close.
  struct Case {
    const char* name;
    Vec high, low, close, want;
  };
  // Worked: in the second case the close rises from 9 to 12 and the low 10.5 lies above the
  // previous close 9, so the bar adds 12 - 9 = 3; with a low of 8.5 it adds 12 - 8.5 = 3.5. A NaN
  // low on a rising close acts like the previous close (10.5 - 9 = 1.5). A NaN close makes both
  // its own bar and the next one add nothing, so closes 9, 10, NaN, 11, 12 give 1, 1, 1, 2.
  const Case cases[] = {
      {"two bars give one value", {10, 12}, {8, 9}, {9, 11}, {2}},
      {"rising, low above the previous close: close - previous close", {10, 13}, {8, 10.5}, {9, 12}, {3}},
      {"rising, low below it: close - low", {10, 13}, {8, 8.5}, {9, 12}, {3.5}},
      {"falling, high below the previous close: close - previous close", {10, 8.5}, {8, 7}, {9, 8}, {-1}},
      {"falling, high above it: close - high", {10, 9.5}, {8, 7}, {9, 8}, {-1.5}},
      {"an unchanged close repeats the value", {10, 11, 12}, {8, 9, 10}, {9, 10, 10}, {1, 1}},
      {"NaN low on a rising close", {10, 11}, {8, kNaN}, {9, 10.5}, {1.5}},
      {"NaN high on a falling close", {10, kNaN}, {8, 7}, {9, 8}, {-1}},
      {"NaN close: that bar and the next add nothing", {10, 11, 12, 12, 13}, {8, 9, 10, 10.5, 11},
       {9, 10, kNaN, 11, 12}, {1, 1, 1, 2}},
      {"NaN first close: bar 1 adds nothing", {10, 11, 12}, {8, 9, 10.5}, {kNaN, 10, 11}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<Vec, 3> v{c.high, c.low, c.close};
    // Whole-input run with empty options and flags, since WAD takes no option.
    auto r = wad::indicator(views(v), {}, {});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(values(r.value().outputs[0]), c.want));
    // The state's wad equals the last output and prev_close equals the last close, which is what a
    // continuation starts from.
    EXPECT_TRUE(testing::same(r.value().state.wad, c.want.back()));
    // The second branch accepts a last close of NaN, carried into prev_close unchanged.
    EXPECT_TRUE(testing::same(r.value().state.prev_close, c.close.back()) ||
                (std::isnan(c.close.back()) && std::isnan(r.value().state.prev_close)));
  }
}

TEST(VolumePressureExamples, WadErrorsAndTexts) {
  const Vec none, one{1}, two{1, 2}, three{1, 2, 3};
  using A = std::array<Series, 3>;
  // A series below min_data's 2 bars gives NotEnoughData even when the lengths also disagree. Only
  // once every series has 2 bars does a mismatch give InvalidInputs.
  EXPECT_EQ(wad::indicator(A{Series(one), Series(three), Series(two)}, {}, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(wad::indicator(A{Series(none), Series(two), Series(two)}, {}, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(wad::indicator(A{Series(three), Series(three), Series(two)}, {}, {}).error(),
            IndicatorError::InvalidInputs);
  EXPECT_EQ(wad::min_data({}), 2u);
  // A failed continuation leaves the state as it was.
  wad::State s{10.5, -0.25};
  const wad::State before = s;
  // A continuation needs just one bar, because the state supplies the previous close. Zero bars
  // fail with NotEnoughData, while lengths 2, 1, 2 pass that check and fail as InvalidInputs.
  EXPECT_EQ(wad::batch(s, A{Series(none), Series(none), Series(none)}, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(wad::batch(s, A{Series(two), Series(one), Series(two)}, {}).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(s, before);

  EXPECT_EQ(json::write(s), R"({"prev_close":10.5,"wad":-0.25})");
  // Infinities are kept, NaN is written as null and reads back as NaN.
  EXPECT_EQ(json::write(wad::State{kNaN, kInf}), R"({"prev_close":null,"wad":1e999})");
  auto nan = json::read<wad::State>(R"({"prev_close":null,"wad":1e999})");
  ASSERT_TRUE(nan.ok());
  EXPECT_TRUE(std::isnan(nan.value().prev_close) && nan.value().wad == kInf);
  // The reader skips unknown fields whatever their value and accepts the array form [prev_close,
  // wad] with surrounding whitespace. When both fields are missing it names prev_close first.
  check_texts<wad::State>({
      {R"({"prev_close":1,"wad":2,"note":[1,2]})", nullptr},
      {" [1, 2] ", nullptr},
      {R"({"wad":1})", "missing field `prev_close`"},
      {R"({"prev_close":1})", "missing field `wad`"},
      {"{}", "missing field `prev_close`"},
      {"[1]", "invalid length 1"},
      {"[1,2,3]", "trailing characters"},
      {R"({"prev_close":1,"prev_close":2,"wad":0})", "duplicate field `prev_close`"},
      {R"({"prev_close":"1","wad":0})", "invalid type"},
      {"3", "invalid type"},
  });
}

// ---------------------------------------------------------------- CHAIKINMF

// (1 / 3) * 200 and (2 / 3) * 400: the money-flow volumes of bars 1 and 3
// below, rounded as the formula rounds them.
const double kMf1 = (1.0 / 3.0) * 200.0;
// Bar 1 (high 12, low 9, close 11) closes one unit above mid-range: ((11 - 9) - (12 - 11)) / (12 -
// 9) = 1/3 of its volume 200. Bar 3 (13, 10, 12.5) gives (2.5 - 0.5) / 3 = 2/3 of 400.
const double kMf3 = (2.0 / 3.0) * 400.0;

TEST(VolumePressureExamples, ChaikinmfTable) {
  struct Case {
    const char* name;
    // A fraction is cut off toward zero, so 2.9 runs as period 2.
    double period;
    Vec high, low, close, volume, want;
  };
  // Period 2 over four bars gives two values. Bar 0 starts no window. The window of bars 1..2
  // holds money flow kMf1 + 0 (bar 2 closes at mid-range) over volume 200 + 300. The next window
  // adds kMf3 to the running sum and drops kMf1, over 300 + 400.
  const Case cases[] = {
      {"period 2", 2, {10, 12, 11, 13}, {8, 9, 9, 10}, {9, 11, 10, 12.5}, {100, 200, 300, 400},
       {kMf1 / 500.0, (kMf1 + (kMf3 - kMf1)) / 700.0}},
      {"period 2.9 runs as 2", 2.9, {10, 12, 11, 13}, {8, 9, 9, 10}, {9, 11, 10, 12.5}, {100, 200, 300, 400},
       {kMf1 / 500.0, (kMf1 + (kMf3 - kMf1)) / 700.0}},
      {"period 1: the sums after the update", 1, {10, 12}, {8, 9}, {9, 11}, {100, 200}, {kMf1 / 200.0}},
      {"close = high = low: no money flow", 1, {10, 10}, {10, 10}, {10, 10}, {5, 5}, {0.0}},
      {"high = low, close apart: the range is 2^-52", 1, {10, 10}, {10, 10}, {10, 11}, {1, 3},
       {9007199254740992.0}},
      {"a volume sum of 0 beside money flow: +inf", 2, {10, 10, 12}, {8, 8, 8}, {10, 10, 10}, {1, 2, -2}, {kInf}},
      {"a volume sum of 0 and no money flow: NaN", 2, {10, 10, 12}, {8, 8, 8}, {10, 10, 12}, {1, 2, -2}, {kNaN}},
      {"zero volume throughout: NaN", 2, {10, 11, 12, 13}, {8, 9, 9, 10}, {9, 11, 10, 12}, {0, 0, 0, 0},
       {kNaN, kNaN}},
      {"a NaN keeps the sums NaN after it left the window", 1, {10, 11, 12, 13}, {8, 9, 9, 10},
       {9, kNaN, 10, 12}, {1, 2, 3, 4}, {kNaN, kNaN, kNaN}},
  };
  // In the table, high = low with close 11 uses the range floor: (1 + 1) / 2^-52 * 3 over volume 3
  // is 2^53. Volumes 2 and -2 sum to 0, so a money flow of 2 over them gives +inf, and one of 2 -
  // 2 gives 0 / 0 = NaN.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<Vec, 4> v{c.high, c.low, c.close, c.volume};
    const double opt[] = {c.period};
    auto r = chaikinmf::indicator(views(v), Options(opt, 1), {});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(values(r.value().outputs[0]), c.want));
    // The ring is full after a run: capacity and count both equal the truncated period, which is 2
    // for the 2.9 case.
    const auto p = static_cast<std::uint64_t>(c.period);
    EXPECT_EQ(r.value().state.buffer.capacity, p);
    EXPECT_EQ(r.value().state.buffer.count, p);
  }
}

// Once the window holds nothing but zero volumes, its sums are exactly zero:
// the value is the NaN of an empty window (not the residue of 0.1 + 0.2 +
// 0.3 - 0.1 - 0.2 - 0.3 divided by residue), and the first volume after it
// starts the sums afresh, in every form.
TEST(VolumePressureExamples, ChaikinmfZeroVolumeWindowIsExact) {
  // With period 3, the outputs cover windows 1..3 through 6..8. Volumes 0.1, 0.2 and 0.3 have left
  // the window by bar 5, so windows 3..5 and 4..6 hold only zeros.
  const std::array<Vec, 4> v{Vec{10.7, 11.3, 12.9, 12.1, 11.8, 12.6, 13.4, 13.9, 14.2},
                             Vec{9.1, 9.8, 10.3, 10.9, 10.2, 11.1, 12.0, 12.5, 13.1},
                             Vec{10.2, 11.0, 11.1, 11.7, 11.0, 12.2, 12.8, 13.6, 13.3},
                             Vec{0.1, 0.2, 0.3, 0.0, 0.0, 0.0, 0.0, 5.0, 7.0}};
  const double opt[] = {3.0};
  auto r = chaikinmf::indicator(views(v), Options(opt, 1), {});
  ASSERT_TRUE(r.ok());
  const Vec out = values(r.value().outputs[0]);  // bars 3 .. 8
  ASSERT_EQ(out.size(), 6u);
  EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
  EXPECT_TRUE(std::isnan(out[2]) && std::isnan(out[3]));  // windows 3..5 and 4..6
  const double mf7 = chaikinmf::money_flow_volume(v[0][7], v[1][7], v[2][7], v[3][7]);
  const double mf8 = chaikinmf::money_flow_volume(v[0][8], v[1][8], v[2][8], v[3][8]);
  // EXPECT_EQ with no tolerance: after the zero window, the sums restart at exactly mf7 and 5,
  // then reach mf7 + mf8 over 5 + 7 = 12.
  EXPECT_EQ(out[4], mf7 / 5.0);
  EXPECT_EQ(out[5], (mf7 + mf8) / 12.0);
  // Index 1 of the sums is the volume sum, here 5 + 7.
  EXPECT_EQ(r.value().state.sums[1], 12.0);
  // Continued bar by bar from a state read back from its text: the same.
  for (std::size_t k = 4; k < 9; ++k) {
    SCOPED_TRACE("split at bar " + std::to_string(k));
    std::array<Vec, 4> head;
    for (std::size_t j = 0; j < 4; ++j) head[j].assign(v[j].begin(), v[j].begin() + static_cast<std::ptrdiff_t>(k));
    auto h = chaikinmf::indicator(views(head), Options(opt, 1), {});
    ASSERT_TRUE(h.ok());
    auto s = json::read<chaikinmf::State>(json::write(h.value().state));
    ASSERT_TRUE(s.ok());
    chaikinmf::State st = s.value();
    Vec cont = values(h.value().outputs[0]);
    for (std::size_t i = k; i < 9; ++i) {
      // Four one-bar Series pointing into v at bar i, one per input.
      const std::array<Series, 4> one{Series(&v[0][i], 1), Series(&v[1][i], 1), Series(&v[2][i], 1),
                                      Series(&v[3][i], 1)};
      auto b = chaikinmf::batch(st, one, {});
      ASSERT_TRUE(b.ok());
      // The batch's first output, which holds its only value.
      cont.push_back(b.value()[0][0]);
    }
    EXPECT_TRUE(same_bits(cont, out));
    EXPECT_EQ(st, r.value().state);
  }
}

// The by-option lanes divide exactly as the whole input does: a window of
// zero volumes is NaN there too (no 2^-52 floor of the volume sum).
TEST(VolumePressureExamples, ChaikinmfByOptionFollowsTheScalarDivision) {
  // Six zero-volume bars give 4 values for period 2 and 3 for period 3, hence the 4 - k below.
  const std::array<Vec, 4> v{Vec{10, 11, 12, 13, 14, 15}, Vec{8, 9, 9, 10, 11, 12}, Vec{9, 11, 10, 12, 12, 14},
                             Vec{0, 0, 0, 0, 0, 0}};
  const double p2[] = {2.0}, p3[] = {3.0};
  const Options sets[] = {Options(p2, 1), Options(p3, 1)};
  auto b = chaikinmf::by_option<2>(views(v), sets, {});
  ASSERT_TRUE(b.ok());
  for (std::size_t k = 0; k < 2; ++k) {
    const Vec got = values(b.value().outputs[k][0]);
    ASSERT_EQ(got.size(), 4u - k);
    for (double x : got) EXPECT_TRUE(std::isnan(x));
  }
}

TEST(VolumePressureExamples, ChaikinmfErrors) {
  const Vec three{1, 2, 3}, four{1, 2, 3, 4};
  // in has four equal-length series; short_in has a shorter high, and bad has a shorter volume.
  const std::array<Series, 4> in{Series(four), Series(four), Series(four), Series(four)};
  const std::array<Series, 4> short_in{Series(three), Series(four), Series(four), Series(four)};
  const std::array<Series, 4> bad{Series(four), Series(four), Series(four), Series(three)};
  struct Case {
    double period;
    std::array<Series, 4> inputs;
    IndicatorError want;
  };
  // The order of the checks: period 0.5 (cut to 0) is refused before short_in's lengths are looked
  // at. 1e30 is finite, so it fails only as too long for four bars. Period 3 accepts four bars but
  // not bad's mismatch.
  const Case cases[] = {
      {0.5, short_in, IndicatorError::InvalidOptions},  // options first
      {kNaN, bad, IndicatorError::InvalidOptions},
      {kInf, in, IndicatorError::InvalidOptions},  // a non-finite option never computes
      {1e30, in, IndicatorError::NotEnoughData},
      {4.0, in, IndicatorError::NotEnoughData},  // period bars
      {3.0, bad, IndicatorError::InvalidInputs},
  };
  for (const Case& c : cases) {
    const double opt[] = {c.period};
    EXPECT_EQ(chaikinmf::indicator(c.inputs, Options(opt, 1), {}).error(), c.want) << c.period;
  }
  // Batch forms: the lengths before the period.
  const double half[] = {0.5};
  // Unlike the whole-input form, by_asset reports the second asset's length mismatch before the
  // invalid period 0.5.
  const Inputs assets[] = {in, bad};
  EXPECT_EQ(chaikinmf::by_asset<2>(assets, Options(half, 1), {}).error(), IndicatorError::InvalidInputs);
  const double p14[] = {14.0};
  const Options sets[] = {Options(half, 1), Options(p14, 1)};
  // Period 14 needs 15 bars and only four are given; this is reported before set 0.5 is judged.
  EXPECT_EQ(chaikinmf::by_option<2>(in, sets, {}).error(), IndicatorError::NotEnoughData);
  // min_data: period + 1 without checking it, saturating.
  for (const auto& [period, want] : {std::pair{14.0, std::uint64_t{15}}, std::pair{2.9, std::uint64_t{3}},
                                     std::pair{0.5, std::uint64_t{1}}, std::pair{kInf, ~std::uint64_t{0}}}) {
    const double opt[] = {period};
    EXPECT_EQ(chaikinmf::min_data(Options(opt, 1)), want) << period;
  }
  // Exactly period + 1 bars: one value; a failed continuation changes nothing.
  const double p3[] = {3.0};
  // Period 3 over four bars is exactly min_data, so there is a single window, bars 1..3.
  auto r = chaikinmf::indicator(in, Options(p3, 1), {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().outputs[0].size(), 1u);
  chaikinmf::State s = r.value().state;
  const chaikinmf::State before = s;
  EXPECT_EQ(chaikinmf::batch(s, bad, {}).error(), IndicatorError::InvalidInputs);
  const Vec none;
  const std::array<Series, 4> empty{Series(none), Series(none), Series(none), Series(none)};
  // An empty continuation fails, so batch needs at least one bar even with a full ring.
  EXPECT_EQ(chaikinmf::batch(s, empty, {}).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(s, before);
}

TEST(VolumePressureExamples, ChaikinmfTexts) {
  // Five bars with period 3: the ring holds bars 3, 4, 2 in storage order.
  const std::array<Vec, 4> v{Vec{10, 10, 10, 10, 10}, Vec{8, 8, 8, 8, 8}, Vec{10, 10, 10, 10, 10},
                             Vec{1, 2, 3, 4, 5}};
  const double p3[] = {3.0};
  auto r = chaikinmf::indicator(views(v), Options(p3, 1), {});
  ASSERT_TRUE(r.ok());
  // Every bar has high 10, low 8 and close 10, so each money flow equals its volume, each pair is
  // [volume, volume], and the sums are 3 + 4 + 5 = 12. index 2 is the slot of bar 2, the oldest;
  // prev_idx 1 is the slot of bar 4, the newest.
  EXPECT_EQ(json::write(r.value().state),
            R"({"buffer":{"vals":[[4.0,4.0],[5.0,5.0],[3.0,3.0]],"index":2,"capacity":3,"count":3,"prev_idx":1},)"
            R"("sums":[12.0,12.0]})");
  // A valid ring of capacity 2, with index 1 and prev_idx 0. The texts below vary either the outer
  // layout or one ring field.
  const std::string ring = R"({"vals":[[1,2],[3,4]],"index":1,"capacity":2,"count":2,"prev_idx":0})";
  const std::string swapped = R"({"sums":[1,2],"buffer":)" + ring + "}";
  const std::string as_array = "[" + ring + ",[1,2]]";
  const std::string no_sums = R"({"buffer":)" + ring + "}";
  const std::string one = "[" + ring + "]";
  const std::string surplus = "[" + ring + ",[1,2],3]";
  const std::string short_sums = R"({"buffer":)" + ring + R"(,"sums":[1]})";
  const std::string long_sums = R"({"buffer":)" + ring + R"(,"sums":[1,2,3]})";
  // Each ring below is refused as an invalid state: capacity 0, one pair for capacity 2, index
  // equal to capacity, count below capacity, and prev_idx equal to index.
  const auto with_ring = [](const char* b) { return std::string(R"({"sums":[0,0],"buffer":)") + b + "}"; };
  const std::string cap0 = with_ring(R"({"vals":[],"index":0,"capacity":0,"count":0,"prev_idx":0})");
  const std::string few = with_ring(R"({"vals":[[1,2]],"index":0,"capacity":2,"count":2,"prev_idx":1})");
  const std::string index_out = with_ring(R"({"vals":[[1,2],[3,4]],"index":2,"capacity":2,"count":2,"prev_idx":1})");
  const std::string not_full = with_ring(R"({"vals":[[1,2],[3,4]],"index":1,"capacity":2,"count":1,"prev_idx":0})");
  const std::string prev_off = with_ring(R"({"vals":[[1,2],[3,4]],"index":1,"capacity":2,"count":2,"prev_idx":1})");
  // The array form is [buffer, sums]. sums must hold exactly two numbers; too few and too many are
  // reported like a short and a long array.
  check_texts<chaikinmf::State>({
      {swapped.c_str(), nullptr},
      {as_array.c_str(), nullptr},
      {no_sums.c_str(), "missing field `sums`"},
      {R"({"other":1})", "missing field `buffer`"},
      {one.c_str(), "invalid length 1"},
      {surplus.c_str(), "trailing characters"},
      {short_sums.c_str(), "invalid length 1"},
      {long_sums.c_str(), "trailing characters"},
      {"true", "invalid type"},
      {cap0.c_str(), "invalid state"},
      {few.c_str(), "invalid state"},
      {index_out.c_str(), "invalid state"},
      {not_full.c_str(), "invalid state"},
      {prev_off.c_str(), "invalid state"},
  });
  // A state read back continues exactly like the original.
  auto back = json::read<chaikinmf::State>(json::write(r.value().state));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), r.value().state);
}

// ---------------------------------------------------------------- MARKETFI

TEST(VolumePressureExamples, MarketfiTable) {
  struct Case {
    const char* name;
    double high, low, volume, want;
  };
  // Worked: (11 - 10) / 2 = 0.5. Any volume at or below 2^-52 (0, negatives, -inf) is replaced by
  // 2^-52, giving 2^52. NaN slips past that floor and stays NaN. A +inf volume gives 0 signed by
  // the range, so -1 / inf = -0.0, which same_bits tells apart from 0.0.
  const Case cases[] = {
      {"range over volume", 11, 10, 2, 0.5},
      {"zero volume divides by 2^-52", 11, 10, 0, 4503599627370496.0},
      {"negative volume too", 11, 10, -5, 4503599627370496.0},
      {"-inf volume too", 11, 10, -kInf, 4503599627370496.0},
      {"a volume of exactly 2^-52", 11, 10, kEps, 4503599627370496.0},
      {"a volume of 2^-51 is kept", 11, 10, 2 * kEps, 2251799813685248.0},
      {"a NaN volume stays NaN", 11, 10, kNaN, kNaN},
      {"high below low", 9, 10, 2, -0.5},
      {"NaN high", kNaN, 10, 2, kNaN},
      {"+inf volume", 11, 10, kInf, 0.0},
      {"+inf volume, high below low", 10, 11, kInf, -0.0},
      {"infinite range over +inf volume", kInf, 10, kInf, kNaN},
  };
  // Each case's bar is also appended here, for one run over all of them.
  Vec high, low, volume, want;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array<Vec, 3> one{Vec{c.high}, Vec{c.low}, Vec{c.volume}};
    auto r = marketfi::indicator(views(one), {}, {});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(same_bits(values(r.value().outputs[0]), Vec{c.want}));
    high.push_back(c.high), low.push_back(c.low), volume.push_back(c.volume), want.push_back(c.want);
  }
  // All bars at once: two bars per vector, the odd one alone, the same bits.
  auto all = marketfi::indicator(views(std::array<Vec, 3>{high, low, volume}), {}, {});
  ASSERT_TRUE(all.ok());
  // Same bits as the bar-by-bar runs: the many-bar path must treat the floor, the signed zero and
  // NaN exactly as a single bar does.
  EXPECT_TRUE(same_bits(values(all.value().outputs[0]), want));
}

TEST(VolumePressureExamples, MarketfiErrorsAndTexts) {
  const Vec none, two{1, 2}, three{1, 2, 3};
  using A = std::array<Series, 3>;
  // The shortest length, 0, is below min_data's 1, so NotEnoughData wins over the length mismatch.
  // Lengths 3, 3, 2 all pass that check and give InvalidInputs.
  EXPECT_EQ(marketfi::indicator(A{Series(none), Series(two), Series(three)}, {}, {}).error(),
            IndicatorError::NotEnoughData);
  EXPECT_EQ(marketfi::indicator(A{Series(three), Series(three), Series(two)}, {}, {}).error(),
            IndicatorError::InvalidInputs);
  EXPECT_EQ(marketfi::min_data({}), 1u);
  // MARKETFI keeps no data between calls: its state is written as null, yet an empty continuation
  // still fails with NotEnoughData.
  marketfi::IndicatorState s;
  EXPECT_EQ(marketfi::batch(s, A{Series(none), Series(none), Series(none)}, {}).error(),
            IndicatorError::NotEnoughData);
  EXPECT_EQ(json::write(s), "null");
  // Only null, with any whitespace around it, reads. The "nul" row expects the empty fragment,
  // which find matches in any message, so that row checks only that reading fails.
  check_texts<marketfi::IndicatorState>({
      {"null", nullptr},
      {" \t\r\n null \n", nullptr},
      {"", "EOF"},
      {"{}", "unit struct IndicatorState"},
      {"[]", "unit struct IndicatorState"},
      {"0", "unit struct IndicatorState"},
      {R"("null")", "unit struct IndicatorState"},
      {"nul", ""},
      {"nullx", "trailing characters"},
  });
}

// ---------------------------------------------------------------- all forms

// Bars [high, low, close, volume] that reach every branch of the three
// indicators: rising, falling and unchanged closes, flat bars (high = low),
// inverted bars, stretches of zero volume of 8 bars (as long as, shorter
// than and longer than the windows below), tiny and negative volumes, and a
// NaN now and then in each input.
std::vector<Vec> pressure_bars(std::size_t n, std::uint32_t seed) {
  const Vec mid = testing::random_walk(n, seed);
  const Vec amount = testing::mixed_magnitudes(n, seed + 5u);
  Vec high(n), low(n), close(n), volume(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Offsetting by the seed shifts every periodic pattern below, so different seeds put flat
    // bars, zero stretches and NaNs at different bars.
    const std::size_t k = i + seed;
    // half is 0 (a flat bar) when k % 19 == 4, and -0.4 (high below low) when k % 23 == 7.
    // Otherwise it runs from 0.3 to 0.79.
    const double half = k % 19 == 4 ? 0.0 : k % 23 == 7 ? -0.4 : 0.3 + 0.01 * static_cast<double>(k % 50);
    high[i] = mid[i] + half;
    low[i] = mid[i] - half;
    // Repeats the previous close when k % 11 == 2, which never happens at bar 0. Otherwise k % 7 =
    // 0, 3 and 6 put the close at low, mid and high.
    close[i] = i > 0 && k % 11 == 2 ? close[i - 1] : mid[i] + half * (static_cast<double>(k % 7) / 3.0 - 1.0);
    // Zeros come in runs of 8 (k % 45 < 8) and win over the other cases; after them come a negated
    // amount, then the 2^-52 floor value.
    volume[i] = k % 45 < 8 ? 0.0 : k % 31 == 9 ? -amount[i] : k % 37 == 3 ? kEps : amount[i];
  }
  // NaNs are placed at strides 83, 97 and 109 from seed-dependent starts; low never gets one.
  for (std::size_t i = seed % 61; i < n; i += 83) high[i] = kNaN;
  for (std::size_t i = seed % 67; i < n; i += 97) volume[i] = kNaN;
  for (std::size_t i = seed % 71; i < n; i += 109) close[i] = kNaN;
  return {high, low, close, volume};
}
// Those bars as one indicator's inputs, by position in [high, low, close, volume].
template <std::size_t... K>
std::vector<Vec> inputs_from_bars(std::size_t n, std::uint32_t seed, std::size_t) {
  // Builds all four inputs, then keeps the positions K. The unnamed size argument is ignored.
  const std::vector<Vec> all = pressure_bars(n, seed);
  return {all[K]...};
}

TEST(VolumePressureFamilyCrossForm, AllForms) {
  using testing::CrossCase;
  using testing::check_cross_forms;
  // WAD takes [high, low, close] and MARKETFI takes [high, low, volume]. Each runs a plain walk
  // case and 240 generated bars, with no options.
  for (const auto& c : {CrossCase{"walks", {}, {}}, CrossCase{"bars", {}, {}, 240, inputs_from_bars<0, 1, 2>}})
    check_cross_forms<WadApi>(c);
  for (const auto& c : {CrossCase{"walks", {}, {}}, CrossCase{"bars", {}, {}, 240, inputs_from_bars<0, 1, 3>}})
    check_cross_forms<MarketfiApi>(c);
  // All four inputs, in order, for CHAIKINMF.
  constexpr auto bars = inputs_from_bars<0, 1, 2, 3>;
  // Windows as long as the zero stretches (8), one shorter and one longer,
  // period 1 and a fractional period among the option sets.
  const std::vector<CrossCase> cases = {
      {"walks, period 20", {20.0}, {{20}, {3}, {1}, {45}, {2.9}, {8}}},
      {"bars, period 8", {8.0}, {{8}, {7}, {9}, {1}, {2.5}}, 240, bars},
      {"bars, period 1", {1.0}, {{1}, {8}, {16}}, 240, bars},
      {"bars, long period", {120.0}, {{120}, {119}, {4}}, 240, bars},
  };
  // Each case gives the period of its single-set runs and then its option sets. Periods 8, 7 and 9
  // bracket the 8-bar zero-volume stretches.
  for (const CrossCase& c : cases) check_cross_forms<ChaikinmfApi>(c);
}

}  // namespace
}  // namespace ovira
