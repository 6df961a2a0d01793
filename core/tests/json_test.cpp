/*
 * Exercises the record JSON reader and writer on small test records. Each record names itself in
 * `json_rules`, lists its members through `json_fields()` as name and member-pointer pairs, and
 * may add `json_check()`. `write` gives compact text with the shortest floats that read back
 * exactly. `read<T>` returns a result whose `ok()`, `value()` and `error()` give either the record
 * or a message ending in a line and column. The tests pin number layouts, non-finite values, the
 * object and array forms, and every error text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "json/record.hpp"

namespace ovira::json {
namespace {

// The order in json_fields() is the order written, and the element order the array form must
// follow: `[sum, multiplier, state]`.
struct Inner {
  double sum = 0;
  double multiplier = 0;
  // A Unit field reads and writes only as null; a 0 there fails with "expected unit", as one of
  // the error cases shows.
  Unit state;
  static constexpr Rules json_rules{"struct State"};
  static constexpr auto json_fields() {
    return std::make_tuple(field("sum", &Inner::sum), field("multiplier", &Inner::multiplier),
                           field("state", &Inner::state));
  }
};

struct Outer {
  std::vector<double> real;
  Inner state;
  std::uint64_t period = 0;
  // A Rules with only a name accepts the array form, skips unknown keys and refuses a repeated
  // key, as the Outer tests show; the name is what errors print after "expected".
  static constexpr Rules json_rules{"struct IndicatorState"};
  static constexpr auto json_fields() {
    return std::make_tuple(field("real", &Outer::real), field("state", &Outer::state), field("period", &Outer::period));
  }
  std::string json_check() const {
    if (real.size() != period) return "`real` holds " + std::to_string(real.size()) + " values, expected `period`";
    return {};
  }
};

struct Strict {
  std::uint64_t a = 0, b = 0, c = 0;
  // The array must hold exactly two elements; `[1]` fails with "expected an array of length 2".
  std::array<double, 2> pair{};
  // As StrictRecordRules shows, these rules make the reader refuse the array form and unknown
  // keys, and let the last of repeated keys win.
  static constexpr Rules json_rules{"struct FixedRingBuffer", false, Unknown::Refuse, Repeat::LastWins};
  static constexpr auto json_fields() {
    return std::make_tuple(field("a", &Strict::a), field("b", &Strict::b), field("c", &Strict::c),
                           field("pair", &Strict::pair));
  }
};

struct Stateless {
  // The trailing true makes the record read and write as a bare null rather than a map, as
  // UnitStruct and the last write below show.
  static constexpr Rules json_rules{"unit struct IndicatorState", false, Unknown::Skip, Repeat::Refuse, true};
  static constexpr auto json_fields() { return std::tuple<>(); }
};

TEST(JsonWrite, CompactWithShortestFloats) {
  Outer o{{3.0, 4.0, 5.0}, {12.0, 1.0 / 3.0, {}}, 3};
  // Whole values keep ".0" so they stay floats. 1/3 needs sixteen digits to come back as the same
  // double.
  EXPECT_EQ(write(o), R"({"real":[3.0,4.0,5.0],"state":{"sum":12.0,"multiplier":0.3333333333333333,"state":null},"period":3})");
  // NaN has no JSON number, so it is written as null; -inf becomes -1e999, which overflows back to
  // -inf on read.
  Inner i{std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), {}};
  EXPECT_EQ(write(i), R"({"sum":null,"multiplier":-1e999,"state":null})");
  Inner z{-0.0, 0.1 + 0.2, {}};
  // 0.1 + 0.2 is not the double 0.3, so seventeen significant digits are needed.
  EXPECT_EQ(write(z), R"({"sum":-0.0,"multiplier":0.30000000000000004,"state":null})");
  EXPECT_EQ(write(Stateless{}), "null");
}

// Positional notation holds from 1e-5 up through 1e15. From 1e16 up and from 1e-6 down the
// exponent form is used, with no ".0", no plus sign and no padded exponent.
TEST(JsonWrite, NumberLayout) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},          {-2.5, "-2.5"},       {0.0, "0.0"},
      {-0.0, "-0.0"},        {1e15, "1000000000000000.0"}, {1e16, "1e16"},
      {1.5e17, "1.5e17"},    {1e-5, "0.00001"},    {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"},  {0.1, "0.1"},         {123.456, "123.456"},
      {5e-324, "5e-324"},    {1.7976931348623157e308, "1.7976931348623157e308"},
      {1.0 / 3.0, "0.3333333333333333"},           {100.0, "100.0"},
  };
  for (const auto& [x, text] : cases) {
    std::string s;
    format_f64(s, x);
    EXPECT_EQ(s, text);
  }
}

TEST(JsonRead, RoundTripIsBitExact) {
  const double vals[] = {-0.0, 5e-324, 1.7976931348623157e308, 0.1, 1e16, 1e-7, 123456789.125, -2.5e-300};
  for (double v : vals) {
    Inner i{v, v, {}};
    auto r = read<Inner>(write(i));
    ASSERT_TRUE(r.ok()) << r.error();
    // memcmp compares bits, so -0.0 must come back with its sign, not merely equal to 0.0.
    EXPECT_EQ(std::memcmp(&r.value().sum, &v, sizeof v), 0) << write(i);
  }
}

TEST(JsonWrite, InfinitiesAreNumbersThatOverflow) {
  const double inf = std::numeric_limits<double>::infinity();
  std::string s;
  // format_f64 appends to s, so the three values join into one comma-separated string.
  format_f64(s, inf);
  s += ',';
  format_f64(s, -inf);
  s += ',';
  format_f64(s, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(s, "1e999,-1e999,null");
}

TEST(JsonRead, InfinitiesRoundTrip) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double v : {inf, -inf}) {
    Inner i{v, 2.0, {}};
    auto r = read<Inner>(write(i));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().sum, v) << write(i);
    // Writing the value read back gives the same text, so 1e999 stays stable over repeated cycles.
    EXPECT_EQ(write(r.value()), write(i));
  }
}

// Any number beyond the float64 range reads as an infinity of its sign, as in
// other JSON readers; below the smallest subnormal it rounds to a signed zero.
TEST(JsonRead, OverflowingNumbersReadAsInfinities) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string big(400, '9');
  const std::pair<std::string, double> cases[] = {
      {"1e999", inf},   {"-1e999", -inf},     {"1E+400", inf},        {"2e308", inf},
      {"-1.8e308", -inf}, {big, inf},         {"-" + big + ".5", -inf}, {"1e-999", 0.0},
      {"-1e-999", -0.0},  {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const auto& [text, want] : cases) {
    // In the array form the tested text fills `sum`, while 1 and null fill multiplier and state.
    auto r = read<Inner>("[" + text + ",1,null]");
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(std::memcmp(&r.value().sum, &want, sizeof want), 0) << text;
  }
  // Counts stay integers: an overflowing number is no u64.
  auto u = read<Outer>("[[1.0],[1,1,null],1e999]");
  ASSERT_FALSE(u.ok());
  // Column 23 is the last character of 1e999. "[[1.0]," and "[1,1,null]," take columns 1 to 18, so
  // the number spans columns 19 to 23.
  EXPECT_EQ(u.error(), "invalid type: floating point `inf`, expected u64 at line 1 column 23");
}

// Null is accepted for an f64 field and gives NaN, the reverse of how NaN is written.
TEST(JsonRead, NullFloatReadsAsNan) {
  auto r = read<Inner>(R"({"sum":null,"multiplier":1,"state":null})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(std::isnan(r.value().sum));
  EXPECT_EQ(r.value().multiplier, 1.0);
}

TEST(JsonRead, ArrayFormAndKeyOrder) {
  auto a = read<Outer>("[[3.0, 4.0, 5.0], [12.0, 0.3333333333333333, null], 3]");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a.value().period, 3u);
  // Keys may come in any order, with whitespace around the value. The unknown "extra" is skipped
  // together with its nested contents.
  auto b = read<Outer>(R"( {"period":3,"extra":{"x":[1,{}]},"state":{"state":null,"multiplier":2,"sum":1},"real":[1,2,3]} )");
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b.value().state.multiplier, 2.0);
}

struct ErrCase {
  const char* text;
  const char* error;
};

// Each ErrCase is read as an Outer and must fail with exactly its message.
class OuterErrors : public ::testing::TestWithParam<ErrCase> {};
TEST_P(OuterErrors, Text) {
  auto r = read<Outer>(GetParam().text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().error);
}
// Columns mark where reading stopped. "" gives column 0, and the two-element array reports its
// closing bracket at column 18.
INSTANTIATE_TEST_SUITE_P(
    Json, OuterErrors,
    ::testing::Values(
        ErrCase{"", "EOF while parsing a value at line 1 column 0"},
        ErrCase{"[[1.0],[1,1,null]]", "invalid length 2, expected struct IndicatorState with 3 elements at line 1 column 18"},
        ErrCase{"[[1.0],[1,1,null],1,2]", "trailing characters at line 1 column 21"},
        ErrCase{"[[1.0],[1,1,null],1,]", "trailing comma at line 1 column 21"},
        ErrCase{R"({"real":[1.0],"state":{"sum":1,"multiplier":1,"state":null}})", "missing field `period` at line 1 column 60"},
        ErrCase{R"({"real":[1.0],"real":[2.0]})", "duplicate field `real` at line 1 column 21"},
        ErrCase{R"({"real":[1.0],"state":{"sum":1,"multiplier":1},"period":1})", "missing field `state` at line 1 column 46"},
        ErrCase{R"({"real":[1.0],"state":{"sum":1,"multiplier":1,"state":0},"period":1})", "invalid type: integer `0`, expected unit at line 1 column 55"},
        ErrCase{R"({"real":[1.0],"state":{"sum":1,"multiplier":1,"state":null},"period":2.0})", "invalid type: floating point `2.0`, expected u64 at line 1 column 72"},
        ErrCase{R"({"real":[1.0],"state":{"sum":1,"multiplier":1,"state":null},"period":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 71"},
        ErrCase{R"({"real":[1.0],"state":{"sum":"x","multiplier":1,"state":null},"period":1})", "invalid type: string \"x\", expected f64 at line 1 column 32"},
        ErrCase{R"({"real":[true]})", "invalid type: boolean `true`, expected f64 at line 1 column 13"},
        ErrCase{R"({"real":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
        ErrCase{"7", "invalid type: integer `7`, expected struct IndicatorState at line 1 column 1"},
        ErrCase{"[[1.0],[1,1,null],1] 5", "trailing characters at line 1 column 22"},
        ErrCase{"{\n\"real\":[1.0],\n\"period\":2,\n\"state\":[1,1,null]}", "invalid state: `real` holds 1 values, expected `period` at line 4 column 19"}));

// Whitespace after the value is allowed, unlike the trailing `5` in the error cases.
TEST(JsonRead, NewlineAfterValueIsFine) {
  EXPECT_TRUE(read<Outer>("[[1.0],[1,1,null],1]\n").ok());
}

TEST(JsonRead, StrictRecordRules) {
  auto arr = read<Strict>("[1,2,3,[1,2]]");
  ASSERT_FALSE(arr.ok());
  EXPECT_EQ(arr.error(), "invalid type: sequence, expected struct FixedRingBuffer at line 1 column 1");
  auto unk = read<Strict>(R"({"a":1,"zz":2})");
  ASSERT_FALSE(unk.ok());
  EXPECT_EQ(unk.error(), "unknown field `zz`, expected one of `a`, `b`, `c`, `pair` at line 1 column 12");
  // Under LastWins `a` ends as 5, the later of its two values.
  auto last = read<Strict>(R"({"a":1,"a":5,"b":2,"c":3,"pair":[1,2]})");
  ASSERT_TRUE(last.ok()) << last.error();
  EXPECT_EQ(last.value().a, 5u);
  auto shortpair = read<Strict>(R"({"a":1,"b":2,"c":3,"pair":[1]})");
  ASSERT_FALSE(shortpair.ok());
  EXPECT_EQ(shortpair.error(), "invalid length 1, expected an array of length 2 at line 1 column 29");
}

TEST(JsonRead, UnitStruct) {
  EXPECT_TRUE(read<Stateless>(" null ").ok());
  auto r = read<Stateless>("{}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "invalid type: map, expected unit struct IndicatorState at line 1 column 1");
}

// The unknown key "x" holds 1000 nested arrays. Skipping still counts depth, so the read fails
// with the recursion-limit message even though the value would be discarded.
TEST(JsonRead, DeepNestingInSkippedValueIsBounded) {
  std::string deep = R"({"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}";
  auto r = read<Inner>(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace ovira::json
