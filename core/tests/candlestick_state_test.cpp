// CandlestickState: continuing a detection equals one pass, and the JSON
// text of the state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "candle_indicators/candlestick.hpp"
#include "candlestick_test_util.hpp"
#include "json/record.hpp"

namespace {

using namespace ovira;
using candlestick::Detections;
using candlestick::IndicatorState;
using cdl_test::Bars;

// Detects over bars [0, n) in one call and returns both the per-bar lists and the state a
// continuation starts from; the ok() check records a failure without stopping the test.
candlestick::Detection whole(const Bars& b, std::size_t n, const std::vector<double>& opts, std::uint8_t filter) {
  const auto in = b.part(0, n);
  auto r = candlestick::detect_patterns(in[0], in[1], in[2], in[3], opts, filter);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

// Feeds bars [from, to) to an existing state through batch(), which advances `s` in place; on an
// error it returns an empty Detections, so a caller's size check fails rather than reading a value
// that is not there.
Detections continue_with(IndicatorState& s, const Bars& b, std::size_t from, std::size_t to, std::uint8_t filter) {
  const auto in = b.part(from, to);
  auto r = s.batch(in[0], in[1], in[2], in[3], filter);
  EXPECT_TRUE(r.ok());
  return r.ok() ? std::move(r).value() : Detections{};
}

// For each option set and filter, the one-pass result is the reference; a prefix is detected and
// the rest is fed in chunks, and the joined lists and the final state must equal the reference.
TEST(CandlestickState, SplitAnywhereEqualsOnePass) {
  const Bars b = cdl_test::random_bars(5, 1500);
  struct Setup {
    std::vector<double> opts;
    std::uint8_t filter;
  };
  // Chunk sizes are reused in turn, so {2, 3} feeds 2, 3, 2, 3 bars and so on; {100000} feeds the
  // whole rest at once because `to` is clamped to b.size().
  const std::vector<std::vector<std::size_t>> chunkings = {{1}, {2, 3}, {4}, {5}, {6, 1, 9}, {7, 13, 2, 5}, {100000}};
  for (const Setup& k : {Setup{{14, 20, 9}, 255}, Setup{{10, 3, 2}, 255}, Setup{{30, 10, 5}, 1}, Setup{{10, 3, 2}, 0}}) {
    const candlestick::Detection full = whole(b, b.size(), k.opts, k.filter);
    const auto want = cdl_test::lists(full.patterns);
    // Bars before this index get no entry, so the one-pass list holds b.size() - first entries.
    const std::size_t first = candlestick::first_output(k.opts);
    // The prefix starts at the shortest length detect_patterns accepts, and again at a later bar.
    for (const std::size_t start : {static_cast<std::size_t>(candlestick::min_data(k.opts)), std::size_t{400}}) {
      for (const auto& sizes : chunkings) {
        SCOPED_TRACE(testing::Message() << "options " << k.opts[0] << " start " << start << " first chunk "
                                        << sizes[0]);
        candlestick::Detection part = whole(b, start, k.opts, k.filter);
        auto got = cdl_test::lists(part.patterns);
        std::size_t pos = start;
        // `i` only selects the next chunk size; the loop ends once every bar has been fed.
        for (std::size_t i = 0; pos < b.size(); ++i) {
          const std::size_t to = std::min(b.size(), pos + sizes[i % sizes.size()]);
          const Detections d = continue_with(part.state, b, pos, to, k.filter);
          // A continuation gives one entry per bar fed, even when the entry is an empty list.
          ASSERT_EQ(d.size(), to - pos);
          for (auto& e : cdl_test::lists(d)) got.push_back(std::move(e));
          pos = to;
          // Whatever the chunk size, the state keeps exactly five opens after each batch.
          ASSERT_EQ(part.state.open.size(), 5u);
        }
        // Prefix entries (start - first) plus one per continued bar (b.size() - start) equal the
        // one-pass count.
        ASSERT_EQ(got.size(), b.size() - first);
        EXPECT_EQ(got, want);
        EXPECT_EQ(part.state, full.state);
      }
    }
  }
}

TEST(CandlestickState, FailedBatchLeavesTheStateAlone) {
  const Bars b = cdl_test::random_bars(9, 120);
  candlestick::Detection r = whole(b, 60, {14, 20, 9}, 255);
  const IndicatorState before = r.state;
  const std::vector<double> three{1, 2, 3}, two{1, 2}, none;
  // Empty series give NotEnoughData, a close series shorter than the rest gives InvalidInputs, and
  // filter 7 gives InvalidOptions.
  EXPECT_EQ(r.state.batch(none, none, none, none, 255).error(), IndicatorError::NotEnoughData);
  EXPECT_EQ(r.state.batch(three, three, three, two, 255).error(), IndicatorError::InvalidInputs);
  EXPECT_EQ(r.state.batch(three, three, three, three, 7).error(), IndicatorError::InvalidOptions);
  // None of the refused calls changes the state.
  EXPECT_EQ(r.state, before);
  // A state that breaks what the continuation relies on is refused, not read
  // out of bounds.
  IndicatorState short_series = before;
  // With one close fewer than the five the state should hold, the continuation is refused with
  // InvalidIndicatorState.
  short_series.close.pop_back();
  EXPECT_EQ(short_series.batch(three, three, three, three, 255).error(), IndicatorError::InvalidIndicatorState);
  IndicatorState partial = before;
  // A window count of 4 marks the bar window as not full, and index 5 lies outside the five ring
  // slots; both are refused before any bar is read.
  partial.state.pattern_test.bars.count = 4;
  EXPECT_EQ(partial.batch(three, three, three, three, 255).error(), IndicatorError::InvalidIndicatorState);
  IndicatorState bad_index = before;
  bad_index.state.pattern_test.bars.index = 5;
  EXPECT_EQ(bad_index.batch(three, three, three, three, 255).error(), IndicatorError::InvalidIndicatorState);
  // And the valid continuation still matches one pass.
  const auto rest = cdl_test::lists(continue_with(r.state, b, 60, 120, 255));
  const auto all = cdl_test::lists(whole(b, 120, {14, 20, 9}, 255).patterns);
  // With options {14, 20, 9} the one-pass list starts at bar 34, so bar 60 is entry 60 - 34 = 26;
  // the continued bars 60 to 119 must equal entries 26 onward.
  EXPECT_EQ(rest, std::vector<std::vector<std::uint8_t>>(all.begin() + (60 - 34), all.end()));
}

TEST(CandlestickState, RestoreUndoesAContinuation) {
  // What save() keeps puts the state back after continuations of one bar
  // and of many, and after a refused one; a state whose series are too short
  // is saved without its bars and restored without reading past them.
  const Bars b = cdl_test::random_bars(11, 200);
  candlestick::Detection r = whole(b, 60, {14, 20, 9}, 255);
  const IndicatorState before = r.state;
  // Continuations of one bar, a few bars and all 140 remaining bars, each started from the state
  // restored in the pass before.
  for (const std::size_t to : {61, 63, 64, 65, 66, 200}) {
    // The save is taken before each continuation, and ASSERT_NE proves the continuation changed
    // the state, so the restore has something to undo.
    const IndicatorState::Saved saved = r.state.save();
    continue_with(r.state, b, 60, to, 255);
    ASSERT_NE(r.state, before);
    r.state.restore(saved);
    EXPECT_EQ(r.state, before) << to;
  }
  const std::vector<double> three{1, 2, 3}, two{1, 2};
  const IndicatorState::Saved saved = r.state.save();
  // A refused batch between save and restore must also leave the restored state equal to the one
  // saved.
  EXPECT_FALSE(r.state.batch(three, three, three, two, 255).ok());
  r.state.restore(saved);
  EXPECT_EQ(r.state, before);
  IndicatorState short_series = before;
  short_series.low.pop_back();
  // With a series one value short, save() keeps no bars, which bars_kept reports.
  const IndicatorState::Saved partial = short_series.save();
  EXPECT_FALSE(partial.bars_kept);
  // This change after the save is undone by restore(), while the shortened low series stays as it
  // is, so the result is `before` less one low.
  short_series.state.ema_state.ema_line = 1.0;
  short_series.restore(partial);
  IndicatorState want = before;
  want.low.pop_back();
  EXPECT_EQ(short_series, want);
}

// ---- JSON ----

IndicatorState sample_state() {
  // A state after 300 random bars with filter 255, used as the realistic input of the JSON tests.
  const Bars b = cdl_test::random_bars(21, 300);
  return whole(b, 300, {14, 20, 9}, 255).state;
}

// Shorthand for json::write, used to build expected texts piece by piece.
template <class T>
std::string w(const T& x) {
  return json::write(x);
}

// The text of a state assembled from parts, so that single parts can be
// given in other forms.
struct Parts {
  // Each member holds the written text of one part; the extra_* strings, empty by default, let a
  // case append keys at the top level, inside state or inside pattern_test.
  std::string ema, bars, trend, open, high, low, close, extra_top, extra_state, extra_pt;
  explicit Parts(const IndicatorState& s)
      : ema(w(s.state.ema_state)),
        bars(w(s.state.pattern_test.bars)),
        trend(s.state.pattern_test.last_trend ? "true" : "false"),
        open(w(s.open)),
        high(w(s.high)),
        low(w(s.low)),
        close(w(s.close)) {}
  std::string pattern_test() const { return "{\"bars\":" + bars + ",\"last_trend\":" + trend + extra_pt + "}"; }
  std::string state() const {
    return "{\"ema_state\":" + ema + ",\"pattern_test\":" + pattern_test() + extra_state + "}";
  }
  // With the extra strings empty this is exactly what json::write gives, keys in this order:
  // state, open, high, low, close.
  std::string text() const {
    return "{\"state\":" + state() + ",\"open\":" + open + ",\"high\":" + high + ",\"low\":" + low +
           ",\"close\":" + close + extra_top + "}";
  }
};

// Replaces the first occurrence only; a missing `from` is recorded as a failure so that a case
// cannot quietly test the unchanged text, which is then returned as it was.
std::string replace_once(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The writer's text must equal the assembled one, so key order and compact form are fixed; reading
// it back and writing again must give the same text.
TEST(CandlestickState, JsonRoundTrip) {
  IndicatorState s = sample_state();
  const std::string text = json::write(s);
  EXPECT_EQ(text, Parts(s).text());
  // rfind with position 0 is a starts-with check.
  EXPECT_EQ(text.rfind("{\"state\":{\"ema_state\":{\"ema\":[", 0), 0u);
  EXPECT_NE(text.find("\"multipliers\":[["), std::string::npos);
  EXPECT_NE(text.find("\"ema_line\":"), std::string::npos);
  EXPECT_NE(text.find("{\"mandatory\":"), std::string::npos);
  // The writer puts no space anywhere in the text.
  EXPECT_EQ(text.find(' '), std::string::npos);

  auto r = json::read<IndicatorState>(text);
  ASSERT_TRUE(r.ok()) << r.error();
  IndicatorState t = r.value();
  EXPECT_EQ(t, s);
  EXPECT_EQ(json::write(t), text);
  // Both continue alike.
  const Bars more = cdl_test::random_bars(22, 200);
  const auto in = more.all();
  // The written and the read state must give the same detections over 200 new bars and end equal.
  auto a = s.batch(in[0], in[1], in[2], in[3], 255);
  auto b = t.batch(in[0], in[1], in[2], in[3], 255);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value(), b.value());
  EXPECT_EQ(s, t);
  // Whitespace may follow the value.
  EXPECT_TRUE(json::read<IndicatorState>(text + " \n\t\r ").ok());
}

TEST(CandlestickState, JsonForms) {
  const IndicatorState s = sample_state();
  const Parts p(s);
  const auto& bars = s.state.pattern_test.bars;
  // The array form of CandleBits lists mandatory, lazy_value and lazy_computed in that order.
  auto bits_array = [](const candle::CandleBits& b) {
    return "[" + std::to_string(b.mandatory) + "," + std::to_string(b.lazy_value) + "," +
           std::to_string(b.lazy_computed) + "]";
  };

  std::vector<std::pair<const char*, std::string>> same;
  {
    Parts q = p;
    // Unknown keys are skipped at these three levels; inside ema_state an unknown key is an error,
    // as a case below checks.
    q.extra_top = ",\"note\":[1,{\"a\":null}]";
    q.extra_state = ",\"x\":1";
    q.extra_pt = ",\"y\":\"z\"";
    same.emplace_back("extra keys outside ema_state", q.text());
  }
  same.emplace_back("keys in another order",
                    "{\"close\":" + p.close + ",\"low\":" + p.low + ",\"high\":" + p.high + ",\"open\":" + p.open +
                        ",\"state\":{\"pattern_test\":{\"last_trend\":" + p.trend + ",\"bars\":" + p.bars +
                        "},\"ema_state\":" + p.ema + "}}");
  // state and pattern_test also read from arrays whose items follow the field order.
  same.emplace_back("state and pattern_test as arrays",
                    "{\"state\":[" + p.ema + ",[" + p.bars + "," + p.trend + "]],\"open\":" + p.open + ",\"high\":" +
                        p.high + ",\"low\":" + p.low + ",\"close\":" + p.close + "}");
  same.emplace_back("top level as an array", "[" + p.state() + "," + p.open + "," + p.high + "," + p.low + "," +
                                                 p.close + "]");
  {
    Parts q = p;
    // Only ring item 0 is given as an array, so each CandleBits is read in either form
    // independently.
    q.bars = replace_once(q.bars, w(bars.ring[0]), bits_array(bars.ring[0]));
    same.emplace_back("candle bits as an array", q.text());
  }
  {
    Parts q = p;
    // The inserted key comes before the real ema_body, so the real value wins and 12345 is
    // discarded; a repeated key at the top level is an error instead.
    q.ema = replace_once(q.ema, "{", "{\"ema_body\":12345,");
    same.emplace_back("ema_state: a repeated key, the last wins", q.text());
  }
  for (const auto& [what, text] : same) {
    auto r = json::read<IndicatorState>(text);
    ASSERT_TRUE(r.ok()) << what << ": " << r.error();
    EXPECT_EQ(r.value(), s) << what;
  }

  struct Bad {
    const char* what;
    std::string text;
    const char* message;  // a part of the error text
  };
  std::vector<Bad> bad;
  // Applies a change to a copy of `p` so every case starts from the unchanged parts.
  auto with = [&](auto change) {
    Parts q = p;
    change(q);
    return q.text();
  };
  bad.push_back({"unknown key in ema_state", with([](Parts& q) { q.ema = replace_once(q.ema, "{", "{\"x\":1,"); }),
                 "unknown field `x`, expected one of `ema`, `multipliers`, `ema_line`, `ema_body`"});
  // Unlike state and pattern_test, ema_state is refused in array form.
  bad.push_back({"ema_state as an array", with([&](Parts& q) {
                   const auto& e = s.state.ema_state;
                   q.ema = "[" + w(e.ema) + "," + w(e.multipliers) + "," + w(e.ema_line) + "," + w(e.ema_body) + "]";
                 }),
                 "expected struct EmaState"});
  bad.push_back({"bars as an array", with([&](Parts& q) {
                   q.bars = "[" + w(bars.ring) + "," + w(bars.view) + ",0,5]";
                 }),
                 "expected struct FixedMirrorBuffer"});
  bad.push_back({"ema of 3", with([&](Parts& q) {
                   q.ema = replace_once(q.ema, w(s.state.ema_state.ema), "[1,2,3]");
                 }),
                 "invalid length 3, expected an array of length 4"});
  // An empty message matches any error text, so only the failure and the line position are
  // checked.
  bad.push_back({"ema of 5", with([&](Parts& q) {
                   q.ema = replace_once(q.ema, w(s.state.ema_state.ema), "[1,2,3,4,5]");
                 }),
                 ""});
  bad.push_back({"ring of 4", with([&](Parts& q) {
                   // Removing the last item leaves a ring of 4 where 5 are required.
                   q.bars = replace_once(q.bars, "," + w(bars.ring[4]) + "],\"view\"", "],\"view\"");
                 }),
                 "invalid length 4, expected ring array of length N"});
  bad.push_back({"mandatory 1.5", with([&](Parts& q) {
                   q.bars = replace_once(q.bars, "{\"mandatory\":" + std::to_string(bars.ring[0].mandatory),
                                         "{\"mandatory\":1.5");
                 }),
                 "expected u32"});
  bad.push_back({"mandatory -1", with([&](Parts& q) {
                   q.bars = replace_once(q.bars, "{\"mandatory\":" + std::to_string(bars.ring[0].mandatory),
                                         "{\"mandatory\":-1");
                 }),
                 "invalid value"});
  // 65536 is one past the largest u16.
  bad.push_back({"lazy_value 65536", with([&](Parts& q) {
                   q.bars = replace_once(q.bars, "\"lazy_value\":" + std::to_string(bars.ring[0].lazy_value),
                                         "\"lazy_value\":65536");
                 }),
                 "expected u16"});
  bad.push_back({"top level array of 4", "[" + p.state() + "," + p.open + "," + p.high + "," + p.low + "]",
                 "invalid length 4, expected struct IndicatorState with 5 elements"});
  bad.push_back({"repeated top-level key", replace_once(p.text(), "{\"state\":", "{\"open\":[],\"state\":"),
                 "duplicate field `open`"});
  bad.push_back({"missing close", replace_once(p.text(), ",\"close\":" + p.close, ""), "missing field `close`"});
  // Anything but whitespace after the value is refused.
  bad.push_back({"trailing letter", p.text() + "x", ""});
  bad.push_back({"empty text", "", ""});
  bad.push_back({"empty object", "{}", "missing field `state`"});
  // Texts that read as JSON but break what the continuation relies on.
  bad.push_back({"open of 4 values", with([&](Parts& q) {
                   q.open = w(std::vector<double>(s.open.begin(), s.open.end() - 1));
                 }),
                 "`open` holds 4 values, expected 5"});
  bad.push_back({"close of 6 values", with([&](Parts& q) {
                   std::vector<double> c = s.close;
                   c.push_back(1);
                   q.close = w(c);
                 }),
                 "`close` holds 6 values, expected 5"});
  {
    IndicatorState t = s;
    t.state.pattern_test.bars.count = 4;
    t.state.pattern_test.bars.index = 4;
    bad.push_back({"window not full", w(t), "`count` is 4"});
    t = s;
    t.state.pattern_test.bars.index = 5;
    bad.push_back({"index out of range", w(t), "`index`"});
    t = s;
    // Only view item 2 changes, so view no longer mirrors ring.
    t.state.pattern_test.bars.view[2].mandatory ^= candle::flag::White;
    bad.push_back({"view differs from ring", w(t), "`view` item 2 does not match `ring`"});
    t = s;
    // Setting bit 28 on ring item 1 is reported as that item having no single candle class.
    t.state.pattern_test.bars.ring[1].mandatory |= 1u << 28;
    bad.push_back({"unused bit", w(t), "`ring` item 1 has no single candle class"});
    t = s;
    // Clearing every class bit of view item 0 leaves it with no class.
    t.state.pattern_test.bars.view[0].mandatory &= ~candle::kClassBits;
    bad.push_back({"no class", w(t), "`view` item 0 has no single candle class"});
  }
  for (const Bad& k : bad) {
    auto r = json::read<IndicatorState>(k.text);
    ASSERT_FALSE(r.ok()) << k.what;
    EXPECT_NE(r.error().find(k.message), std::string::npos) << k.what << ": " << r.error();
    // Every error text also gives the position where reading stopped.
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << k.what << ": " << r.error();
  }
}

TEST(CandlestickState, NonFiniteStateReadsBack) {
  // A NaN close makes the close averages NaN; they are written as null and
  // read back as NaN, so the state can be saved whatever it holds.
  Bars b = cdl_test::random_bars(4, 80);
  // One NaN close at bar 70 reaches the close average kept in ema[2], as the next line checks.
  b.c[70] = std::numeric_limits<double>::quiet_NaN();
  IndicatorState s = whole(b, 80, {14, 20, 9}, 255).state;
  EXPECT_TRUE(std::isnan(s.state.ema_state.ema[2]));
  const std::string text = json::write(s);
  EXPECT_NE(text.find("null"), std::string::npos);
  auto r = json::read<IndicatorState>(text);
  ASSERT_TRUE(r.ok()) << r.error();
  // Writing the read state again gives the same text, so null stands for NaN stably.
  EXPECT_EQ(json::write(r.value()), text);
  EXPECT_TRUE(std::isnan(r.value().state.ema_state.ema[2]));
}

}  // namespace
