#pragma once
// Error kinds reported by every fallible core operation, and the result type
// that carries either a value or one kind.
#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace ovira {

enum class IndicatorError : std::uint8_t {
  InvalidInputs = 0,
  NotEnoughData = 1,
  InvalidOptions = 2,
  InvalidIndicatorState = 3,
};

// "NotEnoughData": the kind's name, used in the generic binding messages.
std::string_view error_name(IndicatorError e) noexcept;
// "Not enough data input parameter": the sentence, used by a few bindings.
std::string_view error_text(IndicatorError e) noexcept;

// Either a value or one error kind, never both.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(IndicatorError e) : v_(std::in_place_index<1>, e) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  IndicatorError error() const noexcept { return std::get<1>(v_); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }

 private:
  std::variant<T, IndicatorError> v_;
};

// Plain success or one kind.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(IndicatorError e) : ok_(false), e_(e) {}
  static Status success() { return Status(); }
  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }
  IndicatorError error() const noexcept { return e_; }

 private:
  bool ok_ = true;
  IndicatorError e_ = IndicatorError::InvalidInputs;
};

// A violated internal precondition. It is never an IndicatorError: the
// binding turns it into its internal-failure exception. Nothing in the
// library aborts the process.
struct InternalError {
  const char* what;
};

[[noreturn]] void internal_failure(const char* what);

#define OVIRA_CHECK(cond)                                                      \
  do {                                                                         \
    if (!(cond)) ::ovira::internal_failure("internal check failed: " #cond);   \
  } while (0)

}  // namespace ovira
