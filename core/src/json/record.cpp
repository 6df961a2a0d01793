/*
 * Builds the error texts that the record reader reports: the unknown-field message that lists the
 * accepted keys, and the element-count phrase used for the array form.
 */
#include "json/record.hpp"

namespace ovira::json::detail {

std::string unknown_field_text(std::string_view key, const char* const* names, std::size_t n) {
  std::string s = "unknown field `";
  s.append(key);
  s += "`, ";
  if (n == 0) return s + "there are no fields";
  s += "expected ";
  // One name is quoted alone and two are joined by "or"; three or more become "one of `a`, `b`,
  // `c`".
  if (n == 1) return s + "`" + names[0] + "`";
  if (n == 2) return s + "`" + names[0] + "` or `" + names[1] + "`";
  s += "one of ";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += "`";
    s += names[i];
    s += "`";
  }
  return s;
}

std::string elements_text(const char* expecting, std::size_t n) {
  return std::string(expecting) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace ovira::json::detail
