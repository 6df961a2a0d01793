#pragma once
// std::fmax and std::fmin written out, so that the compiler inlines them
// instead of calling the C library once per bar and feature: a NaN operand is
// passed over, and otherwise the result is the library's (the first operand
// when it is strictly larger, respectively smaller, else the second).
namespace ovira::candle {

inline double max_num(double a, double b) {
  if (b != b) return a;
  return a > b ? a : b;
}

inline double min_num(double a, double b) {
  if (b != b) return a;
  return a < b ? a : b;
}

}  // namespace ovira::candle
