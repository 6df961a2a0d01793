/*
 * Maps each error kind to its short name and to its sentence, and reports violated internal checks
 * by throwing InternalError carrying the given text.
 */
#include "common/error.hpp"

namespace ovira {

std::string_view error_name(IndicatorError e) noexcept {
  switch (e) {
    case IndicatorError::InvalidInputs: return "InvalidInputs";
    case IndicatorError::NotEnoughData: return "NotEnoughData";
    case IndicatorError::InvalidOptions: return "InvalidOptions";
    case IndicatorError::InvalidIndicatorState: return "InvalidIndicatorState";
  }
  // Reached only for a value outside the four kinds, such as a byte cast to IndicatorError, which
  // reads as a state error.
  return "InvalidIndicatorState";
}

std::string_view error_text(IndicatorError e) noexcept {
  switch (e) {
    case IndicatorError::InvalidInputs: return "Invalid inputs provided for the indicator calculation";
    case IndicatorError::NotEnoughData: return "Not enough data input parameter";
    case IndicatorError::InvalidOptions: return "Invalid options provided";
    case IndicatorError::InvalidIndicatorState: return "Invalid state inputs provided";
  }
  // Same fallback as error_name, so the two functions always describe the same kind.
  return "Invalid state inputs provided";
}

void internal_failure(const char* what) { throw InternalError{what}; }

}  // namespace ovira
