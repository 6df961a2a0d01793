// The JSON forms of the persisted rings: texts, reader rules (missing,
// repeated and unknown keys, array form, fixed lengths) and the refusal of
// texts whose positions or lengths the rings could not work with.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "ring_buffer/buffer.hpp"
#include "ring_buffer/fixed_mirror_buffer.hpp"
#include "ring_buffer/fixed_ring_buffer.hpp"
#include "ring_buffer/mirror_buffer.hpp"
#include "ring_buffer/multi_buffer.hpp"
#include "ring_buffer/multi_type_buffer.hpp"

namespace ovira {
namespace {

using V = std::vector<double>;

// The reader's error text without its position suffix (which must be there).
template <class T>
std::string error_of(const std::string& text) {
  // Reads the text and returns the error with its position suffix cut off. A successful read
  // returns a marker that never matches an expected error, so the test fails visibly instead of
  // passing.
  const auto r = json::read<T>(text);
  if (r.ok()) return "<read succeeded>";
  const std::string& e = r.error();
  // rfind finds the last " at line ", so an error message that happens to contain that phrase
  // earlier is still cut at the real suffix.
  const auto at = e.rfind(" at line ");
  // An error with no position suffix comes back wrapped in this marker, which never equals an
  // expected text. Each refusal case therefore also checks that the position is present.
  if (at == std::string::npos) return "<no position: " + e + ">";
  return e.substr(0, at);
}
template <class T>
T read_ok(const std::string& text) {
  // EXPECT_TRUE records a failure but lets the test go on, and the failure message shows both the
  // input and the reader's error.
  auto r = json::read<T>(text);
  EXPECT_TRUE(r.ok()) << text << " -> " << r.error();
  // After a failed read a default T is returned, so the comparisons that follow also fail instead
  // of crashing.
  return r.ok() ? std::move(r).value() : T{};
}

// Pairs one input text with the error it must produce. Only the text before the position suffix is
// compared.
struct Refusal {
  const char* text;
  const char* error;  // exact text before " at line ..."
};
template <class T>
void expect_refusals(std::initializer_list<Refusal> cases) {
  // The cases are checked one by one, and each failure names its input, so one refused case does
  // not hide the others.
  for (const auto& c : cases) EXPECT_EQ(error_of<T>(c.text), c.error) << c.text;
}

// ---------------- Buffer ----------------

TEST(RingBufferJson, BufferTextAndRoundTrip) {
  // Capacity 3 and four pushes: 1, 2 and 3 fill slots 0 to 2, then 4 overwrites slot 0.
  Buffer<double> b(3);
  for (double x : {1.0, 2.0, 3.0, 4.0}) b.push(x);
  const std::string text = json::write(b);
  // After the wrap, index 1 is the next slot to write and prev_idx 0 is the slot of the newest
  // value. count stays at the capacity, 3.
  EXPECT_EQ(text, R"({"vals":[4.0,2.0,3.0],"index":1,"capacity":3,"count":3,"prev_idx":0})");
  const auto back = read_ok<Buffer<double>>(text);
  EXPECT_EQ(back, b);
  // to_vec reads oldest to newest, starting at index: slot 1, slot 2, then slot 0, giving 2, 3, 4.
  EXPECT_EQ(back.to_vec(), V({2, 3, 4}));

  Buffer<Pair> p(2);
  p.push({1, 10});
  // A Pair is written as a two-element array. The slot never pushed still appears as [0.0,0.0],
  // because vals always holds capacity entries, whatever count is.
  EXPECT_EQ(json::write(p), R"({"vals":[[1.0,10.0],[0.0,0.0]],"index":1,"capacity":2,"count":1,"prev_idx":0})");
  EXPECT_EQ(read_ok<Buffer<Pair>>(json::write(p)), p);
}

TEST(RingBufferJson, BufferValuesReadBackBitForBit) {
  Buffer<double> b(4);
  // These values are chosen to catch lossy text: negative zero, 0.1 (which has no exact binary
  // form), a value near the top of the double range, and a subnormal.
  for (double x : {-0.0, 0.1, 1e300, -2.5e-310}) b.push(x);
  const auto back = read_ok<Buffer<double>>(json::write(b));
  // Comparing bit patterns is needed because EXPECT_EQ on doubles treats -0.0 and 0.0 as equal.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.vals[i]), std::bit_cast<std::uint64_t>(b.vals[i]));
  // NaN is written null and reads back as NaN; the infinities are written as
  // overflowing numbers and read back as themselves.
  Buffer<double> n(3);
  n.push(std::nan(""));
  n.push(INFINITY);
  n.push(-INFINITY);
  const std::string text = json::write(n);
  // Three pushes into capacity 3 wrap index back to 0, while prev_idx 2 marks the slot of
  // -INFINITY.
  EXPECT_EQ(text, R"({"vals":[null,1e999,-1e999],"index":0,"capacity":3,"count":3,"prev_idx":2})");
  const auto nb = read_ok<Buffer<double>>(text);
  // NaN is checked with isnan because NaN never compares equal to itself.
  EXPECT_TRUE(std::isnan(nb.vals[0]));
  EXPECT_EQ(nb.vals[1], INFINITY);
  EXPECT_EQ(nb.vals[2], -INFINITY);
}

TEST(RingBufferJson, BufferReaderRules) {
  // Integers read as floats; keys in any order; unknown keys skipped.
  auto b = read_ok<Buffer<double>>(
      R"( {"prev_idx":1,"note":{"x":[1,2]},"count":2,"capacity":2,"index":0,"vals":[3,-4e0]} )");
  EXPECT_EQ(b.vals, V({3, -4}));
  EXPECT_EQ(b.prev_idx, 1u);
  // A repeated key keeps its last value.
  b = read_ok<Buffer<double>>(R"({"vals":[1,2,3],"index":2,"capacity":3,"count":3,"prev_idx":1,"index":0})");
  EXPECT_EQ(b.index, 0u);
  // Buffer refuses several kinds of input: a missing field (even when an unknown key is present),
  // the array form, a float written where a u64 is wanted, a negative index, and any text after
  // the closing brace. Integers, by contrast, are accepted where floats are wanted.
  expect_refusals<Buffer<double>>({
      {R"({"vals":[1,2,3],"index":0,"capacity":3,"prev_idx":2,"note":1})", "missing field `count`"},
      {R"({"capacity":3,"count":3,"prev_idx":2})", "missing field `vals`"},
      {R"([[1],0,1,1,0])", "invalid type: sequence, expected a Buffer struct"},
      {R"({"vals":[1],"index":0,"capacity":1.0,"count":1,"prev_idx":0})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"vals":[1],"index":-1,"capacity":1,"count":1,"prev_idx":0})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"vals":[1],"index":0,"capacity":1,"count":1,"prev_idx":0} x)", "trailing characters"},
  });
  // Each Pair item must have exactly two elements. A short item ends the whole read.
  expect_refusals<Buffer<Pair>>({
      {R"({"vals":[[1,2],[3]],"index":0,"capacity":2,"count":2,"prev_idx":1})",
       "invalid length 1, expected an array of length 2"},
  });
}

TEST(RingBufferJson, BufferInvariantsRefused) {
  // These texts parse, but their positions and lengths fail the buffer's own checks. In the second
  // case vals and capacity agree at 0, so the zero-capacity rule is what refuses it. In the last
  // case capacity is the largest u64, which a one-value vals cannot match, and the full number
  // appears in the message.
  expect_refusals<Buffer<double>>({
      {R"({"vals":[1,2],"index":0,"capacity":3,"count":2,"prev_idx":1})",
       "invalid state: `vals` holds 2 values, expected `capacity` 3"},
      {R"({"vals":[],"index":0,"capacity":0,"count":0,"prev_idx":0})",
       "invalid state: `capacity` is 0, expected at least 1"},
      {R"({"vals":[1,2],"index":2,"capacity":2,"count":2,"prev_idx":1})",
       "invalid state: `index` 2 is not below `capacity` 2"},
      {R"({"vals":[1,2],"index":0,"capacity":2,"count":3,"prev_idx":1})",
       "invalid state: `count` 3 exceeds `capacity` 2"},
      {R"({"vals":[1,2],"index":0,"capacity":2,"count":2,"prev_idx":9})",
       "invalid state: `prev_idx` 9 is not below `capacity` 2"},
      {R"({"vals":[1],"index":0,"capacity":18446744073709551615,"count":0,"prev_idx":0})",
       "invalid state: `vals` holds 1 values, expected `capacity` 18446744073709551615"},
  });
}

// ---------------- FixedRingBuffer ----------------

TEST(RingBufferJson, FixedRingBufferText) {
  FixedRingBuffer<double, 3> b;
  b.push(1.5);
  b.push(2.5);
  // The fixed ring writes only vals, index and count, because its length N comes from the type.
  // Slot 2 is still 0.0 after two pushes.
  EXPECT_EQ(json::write(b), R"({"vals":[1.5,2.5,0.0],"index":2,"count":2})");
  const auto back = read_ok<FixedRingBuffer<double, 3>>(json::write(b));
  EXPECT_EQ(back, b);
  EXPECT_EQ(back.to_vec(), V({1.5, 2.5}));

  FixedRingBuffer<Pair, 7> q;
  // Nine pushes into seven slots wrap once, leaving index 9 mod 7 = 2.
  for (int i = 0; i < 9; ++i) q.push({i * 1.0, -i * 1.0});
  EXPECT_EQ((read_ok<FixedRingBuffer<Pair, 7>>(json::write(q))), q);
  // Repeated keys: the last one wins.
  const auto r = read_ok<FixedRingBuffer<double, 3>>(R"({"vals":[1,2,3],"index":1,"count":3,"index":2})");
  EXPECT_EQ(r.index, 2u);
}

TEST(RingBufferJson, FixedRingBufferReaderRules) {
  // For the fixed ring, vals must be exactly N long (6 is short for N = 7), and unknown keys are
  // refused rather than skipped, "capacity" included. The array form is refused too. index must be
  // below N and count must not exceed N.
  expect_refusals<FixedRingBuffer<double, 7>>({
      {R"({"vals":[1,2,3,4,5,6],"index":0,"count":6})", "invalid length 6, expected vals array of length N"},
      {R"({"vals":[1,2,3,4,5,6,7],"capacity":7,"index":0,"count":7})",
       "unknown field `capacity`, expected one of `vals`, `index`, `count`"},
      {R"({"vals":[1,2,3,4,5,6,7]})", "missing field `index`"},
      {R"({"vals":[1],"index":0})", "missing field `count`"},
      {R"([[1,2,3,4,5,6,7],0,7])", "invalid type: sequence, expected struct FixedRingBuffer"},
      {R"({"vals":[1,2,3,4,5,6,7],"index":7,"count":7})",
       "invalid state: `index` 7 is not below the window length 7"},
      {R"({"vals":[1,2,3,4,5,6,7],"index":0,"count":8})",
       "invalid state: `count` 8 exceeds the window length 7"},
  });
  // A vals array longer than N is refused just like a short one.
  expect_refusals<FixedRingBuffer<double, 5>>({
      {R"({"vals":[1,2,3,4,5,6,7],"index":0,"count":6})", "invalid length 7, expected vals array of length N"},
  });
}

// ---------------- MirrorBuffer ----------------

TEST(RingBufferJson, MirrorBufferTextAndRules) {
  MirrorBuffer m(3);
  for (double x : {1.0, 2.0, 3.0, 4.0}) m.push(x);
  // The test sets count itself before writing, so the text carries count 3.
  m.count = 3;
  const std::string text = json::write(m);
  // vals holds each value twice, in slots i and i + capacity. Pushing 4 overwrote both slot 0 and
  // its mirror slot 3.
  EXPECT_EQ(text, R"({"vals":[4.0,2.0,3.0,4.0,2.0,3.0],"index":1,"capacity":3,"count":3,"prev_idx":0})");
  EXPECT_EQ(read_ok<MirrorBuffer>(text), m);

  const auto extra = read_ok<MirrorBuffer>(
      R"({"vals":[1,2,3,1,2,3],"index":0,"capacity":3,"count":3,"prev_idx":2,"other":[null]})");
  EXPECT_EQ(extra.prev_idx, 2u);
  const auto twice =
      read_ok<MirrorBuffer>(R"({"index":2,"vals":[1,2,3,1,2,3],"index":0,"capacity":3,"count":3,"prev_idx":2})");
  EXPECT_EQ(twice.index, 0u);
  // null in both halves reads as NaN twice: still a mirror.
  const auto nan = read_ok<MirrorBuffer>(R"({"vals":[null,2,null,2],"index":1,"capacity":2,"count":2,"prev_idx":0})");
  EXPECT_TRUE(std::isnan(nan.window()[1]));

  // vals must hold exactly twice capacity values (5 and 3 are refused), and every slot must equal
  // its mirror. The index and zero-capacity rules are the same as for Buffer.
  expect_refusals<MirrorBuffer>({
      {R"({"vals":[1,2,3,1,2,3],"index":0,"capacity":3,"count":3})", "missing field `prev_idx`"},
      {R"([[1,1],0,1,1,0])", "invalid type: sequence, expected a MirrorBuffer struct"},
      {R"({"vals":[1,2,3,1,2],"index":0,"capacity":3,"count":3,"prev_idx":2})",
       "invalid state: `vals` holds 5 values, expected twice `capacity` 3"},
      {R"({"vals":[1,2,3],"index":0,"capacity":3,"count":3,"prev_idx":2})",
       "invalid state: `vals` holds 3 values, expected twice `capacity` 3"},
      {R"({"vals":[1,2,3,1,2,4],"index":0,"capacity":3,"count":3,"prev_idx":2})",
       "invalid state: `vals` slot 2 differs from its mirror slot 5"},
      {R"({"vals":[1,2,3,1,2,3],"index":3,"capacity":3,"count":3,"prev_idx":2})",
       "invalid state: `index` 3 is not below `capacity` 3"},
      {R"({"vals":[],"index":0,"capacity":0,"count":0,"prev_idx":0})",
       "invalid state: `capacity` is 0, expected at least 1"},
  });
}

// ---------------- FixedMirrorBuffer ----------------

// A small record item standing in for the per-bar classification records.
struct TestBits {
  std::uint32_t a = 0;
  std::uint16_t b = 0;
  bool operator==(const TestBits&) const = default;
  // The rules skip unknown keys and refuse repeated ones. Field b is a u16, which bounds the
  // values accepted for it below.
  static constexpr json::Rules json_rules{"struct TestBits", true, json::Unknown::Skip, json::Repeat::Refuse};
  static constexpr auto json_fields() {
    return std::make_tuple(json::field("a", &TestBits::a), json::field("b", &TestBits::b));
  }
};

// Builds a JSON array of n integers: i + 1 while i is below zero_from, then 0. For example,
// numbers(5, 3) gives [1,2,3,0,0]. The default zero_from is far above any n used here, so it
// yields 1 to n.
std::string numbers(int n, int zero_from = 1 << 30) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += std::to_string(i < zero_from ? i + 1 : 0);
  }
  s += ']';
  return s;
}

TEST(RingBufferJson, FixedMirrorBufferText) {
  FixedMirrorBuffer<double, 50> f;
  for (double x : {1.0, 2.0, 3.0}) f.push(x);
  const std::string text = json::write(f);
  const std::string zeros47 = [] {
    std::string s;
    for (int i = 0; i < 47; ++i) s += ",0.0";
    return s;
  }();
  // Both ring and view are always N long. With only three pushes nothing has wrapped, so the
  // oldest-first view matches the ring slot for slot.
  EXPECT_EQ(text, R"({"ring":[1.0,2.0,3.0)" + zeros47 + R"(],"view":[1.0,2.0,3.0)" + zeros47 +
                      R"(],"index":3,"count":3})");
  EXPECT_EQ((read_ok<FixedMirrorBuffer<double, 50>>(text)), f);

  FixedMirrorBuffer<TestBits, 2> g;
  g.push({1, 2});
  g.push({3, 4});
  g.push({5, 6});
  const std::string gt = json::write(g);
  // Capacity 2 and three pushes: {5,6} overwrites slot 0 and index moves to 1. view lists the
  // values oldest first, so the order is {3,4} then {5,6}.
  EXPECT_EQ(gt, R"({"ring":[{"a":5,"b":6},{"a":3,"b":4}],"view":[{"a":3,"b":4},{"a":5,"b":6}],"index":1,"count":2})");
  EXPECT_EQ((read_ok<FixedMirrorBuffer<TestBits, 2>>(gt)), g);
  // An item's own error ends the whole read.
  expect_refusals<FixedMirrorBuffer<TestBits, 2>>({
      {R"({"ring":[{"a":1,"b":2},{"a":1}],"view":[],"index":0,"count":0})", "missing field `b`"},
      {R"({"ring":[[1,2],[3,70000]],"view":[],"index":0,"count":0})",
       "invalid value: integer `70000`, expected u16"},
  });
}

TEST(RingBufferJson, FixedMirrorBufferReaderRules) {
  using F = FixedMirrorBuffer<double, 50>;
  // ring holds 1 to 50 while view holds 1, 2, 3 and then zeros. The text below is still accepted,
  // and only three values count.
  const std::string ring50 = numbers(50), view50 = numbers(50, 3);
  const std::string ok = R"({"ring":)" + ring50 + R"(,"view":)" + view50 + R"(,"index":3,"count":3})";
  // The buffer is not full, so index 3 equals count 3, and values() returns three entries.
  EXPECT_EQ(read_ok<F>(ok).values().size(), 3u);
  const std::string ring49 = R"({"ring":)" + numbers(49) + R"(,"view":)" + view50 + R"(,"index":0,"count":0})";
  const std::string view51 = R"({"ring":)" + ring50 + R"(,"view":)" + numbers(51) + R"(,"index":0,"count":0})";
  // This text has both a 51-long view and no index. The error reported is the missing index.
  const std::string no_index = R"({"ring":)" + ring50 + R"(,"view":)" + numbers(51) + R"(,"count":0})";
  EXPECT_EQ(error_of<F>(ring49), "invalid length 49, expected ring array of length N");
  EXPECT_EQ(error_of<F>(view51), "invalid length 51, expected view array of length N");
  EXPECT_EQ(error_of<F>(no_index), "missing field `index`");
  // With N = 2 these are all refused: unknown keys, repeated keys, and the array form. A buffer
  // that is not full must also have index equal to count, so index 0 with count 1 is refused.
  expect_refusals<FixedMirrorBuffer<double, 2>>({
      {R"({"ring":[1,2],"view":[1,2],"index":0,"count":2,"extra":1})",
       "unknown field `extra`, expected one of `ring`, `view`, `index`, `count`"},
      {R"({"ring":[1,2],"view":[1,2],"count":2,"index":0,"count":2})", "duplicate field `count`"},
      {R"([[1,2],[1,2],0,2])", "invalid type: sequence, expected struct FixedMirrorBuffer"},
      {R"({"ring":[1,2],"view":[1,2],"index":2,"count":2})",
       "invalid state: `index` 2 is not below the window length 2"},
      {R"({"ring":[1,2],"view":[1,2],"index":0,"count":3})",
       "invalid state: `count` 3 exceeds the window length 2"},
      {R"({"ring":[1,0],"view":[1,0],"index":0,"count":1})",
       "invalid state: `index` 0 differs from `count` 1 in a buffer that is not full"},
  });
}

// ---------------- MultiBuffer ----------------

TEST(RingBufferJson, MultiBufferTextAndRules) {
  MultiBuffer<double, 2> m(3);
  // Row 0 receives t and row 1 receives 10t. Both rows share one index, so four pushes into
  // capacity 3 overwrite slot 0 in each row.
  for (int t = 1; t <= 4; ++t) m.push(t, 10 * t);
  const std::string text = json::write(m);
  EXPECT_EQ(text, R"({"vals":[[4.0,2.0,3.0],[40.0,20.0,30.0]],"index":1,"capacity":3,"count":3,"prev_idx":0})");
  EXPECT_EQ((read_ok<MultiBuffer<double, 2>>(text)), m);
  // The array form reads like the object form; unknown keys are skipped.
  EXPECT_EQ((read_ok<MultiBuffer<double, 2>>(R"([[[4,2,3],[40,20,30]],1,3,3,0])")), m);
  EXPECT_EQ((read_ok<MultiBuffer<double, 2>>(
                R"({"x":1,"prev_idx":0,"count":3,"capacity":3,"index":1,"vals":[[4,2,3],[40,20,30]]})")),
            m);
  // vals must have exactly two rows, and a repeated key is refused here, unlike Buffer. The array
  // form needs exactly five elements: four is too short and a sixth counts as trailing text. Each
  // row must be capacity long, and prev_idx must be below capacity.
  expect_refusals<MultiBuffer<double, 2>>({
      {R"({"vals":[[1],[2],[3]],"index":0,"capacity":1,"count":1,"prev_idx":0})", "Expected 2 buffers, got 3"},
      {R"({"vals":[[1]],"index":0,"capacity":1,"count":1,"prev_idx":0})", "Expected 2 buffers, got 1"},
      {R"({"vals":[[1],[2]],"index":0,"index":0,"capacity":1,"count":1,"prev_idx":0})", "duplicate field `index`"},
      {R"({"vals":[[1],[2]],"index":0,"capacity":1,"count":1})", "missing field `prev_idx`"},
      {R"([[[1],[2]],0,1,1])", "invalid length 4, expected struct MultiBufferSerde with 5 elements"},
      {R"([[[1],[2]],0,1,1,0,7])", "trailing characters"},
      {R"("x")", "invalid type: string \"x\", expected struct MultiBufferSerde"},
      {R"({"vals":[[1],[2,3]],"index":0,"capacity":1,"count":1,"prev_idx":0})",
       "invalid state: `vals` row 1 holds 2 values, expected `capacity` 1"},
      {R"({"vals":[[1,2],[2,3]],"index":0,"capacity":2,"count":2,"prev_idx":2})",
       "invalid state: `prev_idx` 2 is not below `capacity` 2"},
  });
}

// ---------------- MultiTypeBuffer ----------------

TEST(RingBufferJson, MultiTypeBufferTextAndRules) {
  MultiTypeBuffer m(2);
  // Each push stores one value and one pair. vecs writes these as two rows, the values first and
  // the pairs second.
  m.push(1, {10, 100});
  m.push(2, {20, 200});
  m.push(3, {30, 300});
  const std::string text = json::write(m);
  // Three pushes into capacity 2 overwrite slot 0, leaving index 1 and prev_idx 0. The scalar
  // fields come before vecs in the text.
  EXPECT_EQ(text, R"({"index":1,"capacity":2,"count":2,"prev_idx":0,"vecs":[[3.0,2.0],[[30.0,300.0],[20.0,200.0]]]})");
  EXPECT_EQ(read_ok<MultiTypeBuffer>(text), m);
  EXPECT_EQ(read_ok<MultiTypeBuffer>(R"({"vecs":[[3,2],[[30,300],[20,200]]],"prev_idx":0,"count":2,"capacity":2,"index":1})"),
            m);
  // Both index and vecs appear twice. The later values win and the 9s are discarded.
  const auto twice = read_ok<MultiTypeBuffer>(
      R"({"index":0,"capacity":2,"count":2,"prev_idx":0,"vecs":[[9,9],[[9,9],[9,9]]],"index":1,"vecs":[[3,2],[[30,300],[20,200]]]})");
  EXPECT_EQ(twice, m);
  // vecs must be a tuple of exactly two rows: one row is too few and a third counts as trailing
  // text. Each row must be capacity long. The array form of the whole struct is refused.
  expect_refusals<MultiTypeBuffer>({
      {R"({"index":1,"capacity":2,"prev_idx":0,"vecs":[[3,2],[[30,300],[20,200]]]})", "missing field `count`"},
      {R"({"vecs":[[3,2],[[30,300],[20,200]]],"prev_idx":0})", "missing field `index`"},
      {R"([1,2,2,0,[[3,2],[[30,300],[20,200]]]])", "invalid type: sequence, expected a MultiTypeBuffer struct"},
      {R"({"index":1,"capacity":2,"count":2,"prev_idx":0,"vecs":[[3,2]]})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"index":1,"capacity":2,"count":2,"prev_idx":0,"vecs":[[3,2],[[30,300],[20,200]],[]]})",
       "trailing characters"},
      {R"({"index":1,"capacity":2,"count":2,"prev_idx":0,"vecs":[[3,2],[[30,300]]]})",
       "invalid state: `vecs` pair row holds 1 values, expected `capacity` 2"},
      {R"({"index":1,"capacity":2,"count":2,"prev_idx":0,"vecs":[[3],[[30,300],[20,200]]]})",
       "invalid state: `vecs` value row holds 1 values, expected `capacity` 2"},
      {R"({"index":1,"capacity":2,"count":5,"prev_idx":0,"vecs":[[3,2],[[30,300],[20,200]]]})",
       "invalid state: `count` 5 exceeds `capacity` 2"},
  });
}

TEST(RingBufferJson, ErrorsCarryTheirPosition) {
  // The newline puts the second line at "index". The missing prev_idx is reported where the object
  // ends.
  const auto r = json::read<Buffer<double>>("{\"vals\":[1],\n\"index\":0,\"capacity\":1,\"count\":1}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "missing field `prev_idx` at line 2 column 33");
}

}  // namespace
}  // namespace ovira
