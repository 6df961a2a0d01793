#pragma once
// The state JSON writer and reader.
//
// Writing is compact (no blanks), numbers through the shortest text that reads
// back to the same float64, infinities as 1e999 and -1e999 (numbers that
// overflow to an infinity in every JSON reader), NaN as null.
//
// Reading is a streaming reader that knows its position, so every error text
// ends with " at line {line} column {column}". Columns count the characters of
// the line up to and including the one at which the reader stopped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ovira::json {

class Writer {
 public:
  std::string& out() { return s_; }
  std::string take() { return std::move(s_); }

  void raw(char c) { s_.push_back(c); }
  void raw(std::string_view t) { s_.append(t); }
  void null() { s_.append("null"); }
  void boolean(bool b) { s_.append(b ? "true" : "false"); }
  void f64(double x);
  void u64(std::uint64_t x);
  void string(std::string_view text);
  void key(std::string_view k) {
    string(k);
    s_.push_back(':');
  }

 private:
  std::string s_;
};

// Appends the shortest round-trip text of x ("1.0" for one, "1e999" and
// "-1e999" for the infinities, "null" for NaN).
void format_f64(std::string& out, double x);

class Reader {
 public:
  explicit Reader(std::string_view text) : t_(text) {}

  // ---- state ----
  bool failed() const { return !err_.empty(); }
  const std::string& error() const { return err_; }
  std::size_t pos() const { return i_; }

  // Records an error at the current position (the last character consumed)
  // and returns false. Only the first error is kept.
  bool fail(std::string_view msg);
  // Records an error at the character about to be read.
  bool fail_peek(std::string_view msg);

  // ---- tokens ----
  // Skips blanks and returns the next character, or -1 at the end.
  int peek();
  void bump() { ++i_; }
  // The value at the current position is not of the expected kind: consume a
  // scalar and report "invalid type: {found}, expected {expecting}". Also
  // handles the end of text and characters that start no value.
  bool invalid_type(std::string_view expecting);

  // Scalars. f64 takes any number, a number beyond the float64 range as an
  // infinity of its sign; null reads as NaN so that every state the writer
  // produces reads back. Unsigned integers refuse negatives ("invalid
  // value") and fractions/exponents ("invalid type").
  bool read_f64(double& out);
  bool read_uint(std::uint64_t& out, std::uint64_t max, std::string_view expecting);
  bool read_bool(bool& out);
  bool read_null(std::string_view expecting);  // a marker: null only
  bool read_string(std::string& out, std::string_view expecting);

  // Skips one whole value of any kind (nested to a bounded depth).
  bool skip_value();

  // ---- sequences ----
  // begin_seq: expects '[' (else invalid type naming `expecting`).
  bool begin_seq(std::string_view expecting);
  // Before each element: sets has=false at ']' (consumed), true when an
  // element follows. Handles commas and refuses a trailing comma.
  bool seq_next(bool& has, bool first);
  // After exactly the elements a fixed form wants: ']' must follow.
  bool end_seq();

  // ---- maps ----
  bool begin_map(std::string_view expecting);
  // Before each key: has=false at '}' (consumed); otherwise reads the key and
  // the ':' after it.
  bool map_next(bool& has, bool first, std::string& key);

  // The whole text must hold exactly one value: only blanks may follow.
  bool finish();

  int depth = 0;

 private:
  bool fail_at(std::size_t index, std::string_view msg);
  // Number token: kind 0 = unsigned integer, 1 = negative integer, 2 = float.
  struct Num {
    int kind;
    std::uint64_t u;
    std::int64_t i;
    double f;
  };
  bool parse_number(Num& n);
  bool parse_ident(std::string_view rest);  // after the first letter
  bool parse_string_body(std::string& out);  // after the opening quote
  std::string_view t_;
  std::size_t i_ = 0;
  std::string err_;
};

// The text of a read failure, or of the invalid value; helpers for records.
std::string describe_float(double x);  // "floating point `2.0`"

}  // namespace ovira::json
