/*
 * Writes float64 values and escaped strings as JSON text and reads JSON back through a pull-style
 * Reader. The Reader walks the text `t_` with the index `i_`, keeps only the first error in `err_`
 * with its line and column, and counts nesting in `depth` against kMaxDepth. Callers drive it
 * value by value: begin_seq or begin_map, then seq_next or map_next in a loop with `first` true
 * only on the first call, and each element read with a read_* call or skip_value. After the
 * closing bracket the caller lowers `depth` itself, or uses end_seq, which does so. finish then
 * requires that only blanks remain.
 */
#include "json/json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace ovira::json {

namespace {
// begin_seq and begin_map fail once `depth` passes this, so a 129th nested level is refused and
// skip_value's recursion stays bounded.
constexpr int kMaxDepth = 128;

// The four JSON whitespace characters; peek skips exactly these.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void append_u64(std::string& out, std::uint64_t x) {
  // 24 characters hold the 20 digits of the largest uint64, and a sign plus 19 digits in
  // append_i64.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}
void append_i64(std::string& out, std::int64_t x) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}
}  // namespace

void format_f64(std::string& out, double x) {
  // NaN has no JSON number: null, which reads back as NaN. Infinities are
  // numbers too large for float64, which every JSON reader (this one, Python's,
  // JavaScript's) reads as an infinity of their sign.
  if (std::isnan(x)) {
    out.append("null");
    return;
  }
  if (std::isinf(x)) {
    out.append(x > 0 ? "1e999" : "-1e999");
    return;
  }
  // Shortest round-trip digits, then laid out plainly for decimal exponents
  // from -5 to 16 ("1000000000000000.0", "0.00001") and in exponent form
  // outside ("1e16", "1.5e-7"). Whole numbers keep one fractional digit.
  char buf[40];
  // Scientific form without a precision gives the shortest digits that read back to the same
  // double, e.g. 1500000 gives "1.5e+06".
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  // The sign is written first so that `digits` starts at the first digit; -0.0 comes out as
  // "-0.0".
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  char digits[24];
  std::size_t len = 0;
  // The mantissa without its point, at most 17 digits for a double.
  for (std::size_t i = 0; i < e_pos; ++i)
    if (sci[i] != '.') digits[len++] = sci[i];
  int exp10 = 0;
  // from_chars takes a leading '-' but not '+', so a '+' is stepped over: "e+06" reads 6, "e-07"
  // reads -7.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  // Example 1.5e+06: digits "15", exp10 6, k 7; n 2 <= k, so "15", five zeros and ".0" give
  // "1500000.0".
  const int k = exp10 + 1;  // position of the decimal point after the first digit
  const int n = static_cast<int>(len);
  // 1e16 has k 17 and falls to the exponent form "1e16".
  if (0 < k && k <= 16) {
    if (n <= k) {
      out.append(digits, len);
      out.append(static_cast<std::size_t>(k - n), '0');
      out.append(".0");
    } else {
      out.append(digits, static_cast<std::size_t>(k));
      out.push_back('.');
      out.append(digits + k, static_cast<std::size_t>(n - k));
    }
  } else if (-5 < k && k <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-k), '0');
    out.append(digits, len);
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, len - 1);
    }
    out.push_back('e');
    char eb[8];
    // k - 1 is exp10, written without '+' or leading zeros.
    auto er = std::to_chars(eb, eb + sizeof eb, k - 1);
    out.append(eb, er.ptr);
  }
}

// The float as named in error messages: NaN and the infinities by name instead of the writer's
// null and 1e999.
std::string describe_float(double x) {
  std::string s = "floating point `";
  if (std::isnan(x)) {
    s += "NaN";
  } else if (std::isinf(x)) {
    s += x > 0 ? "inf" : "-inf";
  } else {
    format_f64(s, x);
  }
  s += '`';
  return s;
}

void Writer::f64(double x) { format_f64(s_, x); }
void Writer::u64(std::uint64_t x) { append_u64(s_, x); }

// Quote, backslash and bytes below 0x20 are escaped; every other byte, bytes of 0x80 and above
// included, is copied as it is, so UTF-8 text passes through unchanged.
void Writer::string(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  s_.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': s_.append("\\\""); break;
      case '\\': s_.append("\\\\"); break;
      case '\n': s_.append("\\n"); break;
      case '\r': s_.append("\\r"); break;
      case '\t': s_.append("\\t"); break;
      case '\b': s_.append("\\b"); break;
      case '\f': s_.append("\\f"); break;
      default:
        if (c < 0x20) {
          s_.append("\\u00");
          s_.push_back(hex[c >> 4]);
          s_.push_back(hex[c & 15]);
        } else {
          s_.push_back(ch);
        }
    }
  }
  s_.push_back('"');
}

// ---------------------------------------------------------------- Reader ---

bool Reader::fail_at(std::size_t index, std::string_view msg) {
  // Only the first failure is recorded; every call returns false so callers can write `return
  // fail(...)`.
  if (!err_.empty()) return false;
  if (index > t_.size()) index = t_.size();
  std::size_t line = 1, column = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (t_[k] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  err_.assign(msg);
  err_ += " at line ";
  append_u64(err_, line);
  err_ += " column ";
  append_u64(err_, column);
  return false;
}

bool Reader::fail(std::string_view msg) { return fail_at(i_, msg); }
// One past the current character, so the column names that character counted from 1; at the end of
// the text the index stays at the end.
bool Reader::fail_peek(std::string_view msg) { return fail_at(i_ < t_.size() ? i_ + 1 : i_, msg); }

// Consumes blanks but not the character found; the unsigned cast keeps bytes of 0x80 and above
// positive, so -1 only ever means end of text.
int Reader::peek() {
  while (i_ < t_.size() && is_blank(t_[i_])) ++i_;
  return i_ < t_.size() ? static_cast<unsigned char>(t_[i_]) : -1;
}

// The caller has already taken the first letter; `rest` is compared letter by letter.
bool Reader::parse_ident(std::string_view rest) {
  for (char c : rest) {
    if (i_ >= t_.size()) return fail("EOF while parsing a value");
    if (t_[i_] != c) {
      // Stepping past the wrong letter makes the error column point at it.
      ++i_;
      return fail("expected ident");
    }
    ++i_;
  }
  return true;
}

// JSON number grammar: an optional minus, no leading zeros, and at least one digit after '.' and
// after the exponent and its sign. `kind` 0 is an unsigned integer, 1 a negative integer, 2 a
// float64.
bool Reader::parse_number(Num& n) {
  const std::size_t start = i_;
  bool neg = false;
  if (i_ < t_.size() && t_[i_] == '-') {
    neg = true;
    ++i_;
  }
  if (i_ >= t_.size()) return fail("EOF while parsing a value");
  if (t_[i_] == '0') {
    ++i_;
    // "01" is refused here.
    if (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
      ++i_;
      return fail("invalid number");
    }
  } else if (t_[i_] >= '1' && t_[i_] <= '9') {
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
  } else {
    ++i_;
    return fail("invalid number");
  }
  bool is_float = false;
  if (i_ < t_.size() && t_[i_] == '.') {
    is_float = true;
    ++i_;
    if (i_ >= t_.size()) return fail("EOF while parsing a value");
    if (!(t_[i_] >= '0' && t_[i_] <= '9')) {
      ++i_;
      return fail("invalid number");
    }
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
  }
  if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
    is_float = true;
    ++i_;
    if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
    if (i_ >= t_.size()) return fail("EOF while parsing a value");
    if (!(t_[i_] >= '0' && t_[i_] <= '9')) {
      ++i_;
      return fail("invalid number");
    }
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
  }
  const char* b = t_.data() + start;
  const char* e = t_.data() + i_;
  // Text without '.' or exponent is first tried as an exact 64-bit integer.
  if (!is_float) {
    if (!neg) {
      auto r = std::from_chars(b, e, n.u);
      if (r.ec == std::errc() && r.ptr == e) {
        n.kind = 0;
        return true;
      }
    } else {
      auto r = std::from_chars(b, e, n.i);
      if (r.ec == std::errc() && r.ptr == e) {
        n.kind = 1;
        return true;
      }
    }
  }
  // A float, or an integer too large for 64 bits: read as float64.
  n.kind = 2;
  auto r = std::from_chars(b, e, n.f);
  // On a range error from_chars leaves `n.f` unchanged, so the value is set here; a '-' right
  // after the exponent marker is taken as underflow: "1e-400" gives 0.0, "-1e999" gives negative
  // infinity.
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow gives an infinity of the number's sign (the writer's 1e999 and
    // -1e999); underflow rounds to a signed zero.
    bool tiny = false;
    for (const char* p = b; p < e; ++p) {
      if (*p == 'e' || *p == 'E') {
        tiny = p + 1 < e && p[1] == '-';
        break;
      }
    }
    const double inf = std::numeric_limits<double>::infinity();
    n.f = tiny ? (neg ? -0.0 : 0.0) : (neg ? -inf : inf);
  } else if (r.ec != std::errc() || r.ptr != e) {
    return fail("invalid number");
  }
  return true;
}

// The opening quote is already consumed; reads to the closing quote, decoding escapes into UTF-8.
// Raw bytes of 0x80 and above are copied unchecked; raw control characters are refused.
bool Reader::parse_string_body(std::string& out) {
  out.clear();
  for (;;) {
    if (i_ >= t_.size()) return fail("EOF while parsing a string");
    const char c = t_[i_++];
    if (c == '"') return true;
    if (static_cast<unsigned char>(c) < 0x20)
      return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i_ >= t_.size()) return fail("EOF while parsing a string");
    const char esc = t_[i_++];
    switch (esc) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](std::uint32_t& v) -> bool {
          v = 0;
          for (int k = 0; k < 4; ++k) {
            if (i_ >= t_.size()) return fail("EOF while parsing a string");
            const char h = t_[i_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
            else return fail("invalid escape");
          }
          return true;
        };
        std::uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xD800 && cp < 0xDC00) {
          if (i_ + 1 >= t_.size() || t_[i_] != '\\' || t_[i_ + 1] != 'u')
            return fail("lone leading surrogate in hex escape");
          i_ += 2;
          std::uint32_t lo;
          if (!hex4(lo)) return false;
          if (lo < 0xDC00 || lo >= 0xE000) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          return fail("lone leading surrogate in hex escape");
        }
        if (cp < 0x80) {
          out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
          out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
          out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        break;
      }
      default:
        return fail("invalid escape");
    }
  }
}

// Reads the offending value in full to name it, as in "invalid type: string \"x\", expected f64",
// and always returns false. Sequences and maps are not read; the column points at their bracket.
// If the value itself is malformed, that parse error is kept instead, since only the first failure
// is recorded.
bool Reader::invalid_type(std::string_view expecting) {
  const int c = peek();
  std::string found;
  if (c < 0) return fail("EOF while parsing a value");
  if (c == '[') {
    return fail_peek(std::string("invalid type: sequence, expected ").append(expecting));
  } else if (c == '{') {
    return fail_peek(std::string("invalid type: map, expected ").append(expecting));
  } else if (c == 'n') {
    ++i_;
    if (!parse_ident("ull")) return false;
    found = "null";
  } else if (c == 't') {
    ++i_;
    if (!parse_ident("rue")) return false;
    found = "boolean `true`";
  } else if (c == 'f') {
    ++i_;
    if (!parse_ident("alse")) return false;
    found = "boolean `false`";
  } else if (c == '"') {
    ++i_;
    std::string s;
    if (!parse_string_body(s)) return false;
    found = "string \"" + s + "\"";
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    Num n{};
    if (!parse_number(n)) return false;
    if (n.kind == 0) {
      found = "integer `";
      append_u64(found, n.u);
      found += '`';
    } else if (n.kind == 1) {
      found = "integer `";
      append_i64(found, n.i);
      found += '`';
    } else {
      found = describe_float(n.f);
    }
  } else {
    return fail_peek("expected value");
  }
  return fail(std::string("invalid type: ").append(found).append(", expected ").append(expecting));
}

// Integers are converted to double, which rounds above 2^53; null becomes NaN, the inverse of
// format_f64.
bool Reader::read_f64(double& out) {
  const int c = peek();
  if (c == '-' || (c >= '0' && c <= '9')) {
    Num n{};
    if (!parse_number(n)) return false;
    out = n.kind == 0 ? static_cast<double>(n.u) : n.kind == 1 ? static_cast<double>(n.i) : n.f;
    return true;
  }
  if (c == 'n') {
    // The writer turns NaN into null; read it back as NaN.
    ++i_;
    if (!parse_ident("ull")) return false;
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return invalid_type("f64");
}

// Only an unsigned integer up to `max` is accepted; a negative integer is an invalid value, and
// any float, even 1.0, an invalid type.
bool Reader::read_uint(std::uint64_t& out, std::uint64_t max, std::string_view expecting) {
  const int c = peek();
  if (c == '-' || (c >= '0' && c <= '9')) {
    Num n{};
    if (!parse_number(n)) return false;
    if (n.kind == 0) {
      if (n.u > max) {
        std::string m = "invalid value: integer `";
        append_u64(m, n.u);
        return fail(m.append("`, expected ").append(expecting));
      }
      out = n.u;
      return true;
    }
    if (n.kind == 1) {
      std::string m = "invalid value: integer `";
      append_i64(m, n.i);
      return fail(m.append("`, expected ").append(expecting));
    }
    return fail(std::string("invalid type: ").append(describe_float(n.f)).append(", expected ").append(expecting));
  }
  return invalid_type(expecting);
}

bool Reader::read_bool(bool& out) {
  const int c = peek();
  if (c == 't') {
    ++i_;
    if (!parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    ++i_;
    if (!parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return invalid_type("a boolean");
}

bool Reader::read_null(std::string_view expecting) {
  if (peek() == 'n') {
    ++i_;
    return parse_ident("ull");
  }
  return invalid_type(expecting);
}

bool Reader::read_string(std::string& out, std::string_view expecting) {
  if (peek() == '"') {
    ++i_;
    return parse_string_body(out);
  }
  return invalid_type(expecting);
}

// Recurses once per nesting level; begin_seq and begin_map stop it past kMaxDepth.
bool Reader::skip_value() {
  const int c = peek();
  if (c < 0) return fail("EOF while parsing a value");
  if (c == '[') {
    if (!begin_seq("a sequence")) return false;
    bool has = false;
    for (bool first = true;; first = false) {
      if (!seq_next(has, first)) return false;
      if (!has) break;
      if (!skip_value()) return false;
    }
    // seq_next consumed the ']' but does not touch `depth`, so it is lowered here; the same holds
    // for the map below.
    --depth;
    return true;
  }
  if (c == '{') {
    if (!begin_map("a map")) return false;
    bool has = false;
    std::string key;
    for (bool first = true;; first = false) {
      if (!map_next(has, first, key)) return false;
      if (!has) break;
      if (!skip_value()) return false;
    }
    --depth;
    return true;
  }
  if (c == '"') {
    ++i_;
    std::string s;
    return parse_string_body(s);
  }
  if (c == 'n') {
    ++i_;
    return parse_ident("ull");
  }
  if (c == 't') {
    ++i_;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++i_;
    return parse_ident("alse");
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    Num n{};
    return parse_number(n);
  }
  return fail_peek("expected value");
}

bool Reader::begin_seq(std::string_view expecting) {
  if (peek() != '[') return invalid_type(expecting);
  if (++depth > kMaxDepth) return fail_peek("recursion limit exceeded");
  ++i_;
  return true;
}

// `has` false means the ']' was consumed and the sequence is over. A comma must separate elements,
// so "[1 2]" fails, and "[1,]" fails as a trailing comma.
bool Reader::seq_next(bool& has, bool first) {
  int c = peek();
  if (c < 0) return fail("EOF while parsing a list");
  if (c == ']') {
    ++i_;
    has = false;
    return true;
  }
  if (!first) {
    if (c != ',') return fail_peek("expected `,` or `]`");
    ++i_;
    c = peek();
    if (c == ']') return fail_peek("trailing comma");
    if (c < 0) return fail("EOF while parsing a value");
  }
  has = true;
  return true;
}

// For a caller that has read a fixed number of elements: the ']' must come at once, and anything
// else is reported as trailing characters.
bool Reader::end_seq() {
  const int c = peek();
  if (c < 0) return fail("EOF while parsing a list");
  if (c == ']') {
    ++i_;
    --depth;
    return true;
  }
  if (c == ',') {
    ++i_;
    if (peek() == ']') return fail_peek("trailing comma");
    return fail_peek("trailing characters");
  }
  return fail_peek("trailing characters");
}

bool Reader::begin_map(std::string_view expecting) {
  if (peek() != '{') return invalid_type(expecting);
  if (++depth > kMaxDepth) return fail_peek("recursion limit exceeded");
  ++i_;
  return true;
}

// Reads the key and its colon; the value is left to the caller. Keys must be strings, and `key` is
// overwritten on each call.
bool Reader::map_next(bool& has, bool first, std::string& key) {
  int c = peek();
  if (c < 0) return fail("EOF while parsing an object");
  if (c == '}') {
    ++i_;
    has = false;
    return true;
  }
  if (!first) {
    if (c != ',') return fail_peek("expected `,` or `}`");
    ++i_;
    c = peek();
    if (c == '}') return fail_peek("trailing comma");
    if (c < 0) return fail("EOF while parsing a value");
  }
  if (c != '"') return fail_peek("key must be a string");
  ++i_;
  if (!parse_string_body(key)) return false;
  c = peek();
  if (c < 0) return fail("EOF while parsing an object");
  if (c != ':') return fail_peek("expected `:`");
  ++i_;
  has = true;
  return true;
}

// A recorded failure stays a failure; otherwise only blanks may follow the top-level value.
bool Reader::finish() {
  if (failed()) return false;
  if (peek() >= 0) return fail_peek("trailing characters");
  return true;
}

}  // namespace ovira::json
