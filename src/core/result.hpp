// The one shape in which the layers above the core report a failure of the outside world:
// a value or an Error, in the spirit of std::expected (which GCC 12 does not have). The core
// itself never fails; it only lends the type its home at the bottom of the layers, so render,
// app and the platform hosts all speak it.
//
//   Result<std::string> read(...);            return fail("file missing");
//   Result<void> save(...);                   return {};   // success
//   GLIM_TRY(save(...));                      // returns the failure to our caller
//   auto text = GLIM_TRY_VALUE(read(...));    // the value, or returns the failure
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace glim {

// The system's code where it gave one (an HRESULT on Windows, errno on Linux; 0 when there
// is none) and one line of UTF-8 for the log or the user.
struct Error {
  int32_t code = 0;
  std::string text;
  friend bool operator==(const Error&, const Error&) = default;
};

// The failing half of a Result; converts to a Result of any value type.
struct Failure {
  Error error;
};
inline Failure fail(std::string text, int32_t code = 0) {
  return Failure{Error{code, std::move(text)}};
}
inline Failure fail(Error error) { return Failure{std::move(error)}; }

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Error>, "a Result never holds an Error value");

 public:
  using value_type = T;

  template <class U = T>
    requires(std::is_constructible_v<T, U &&> &&
             !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

  // Only meaningful when !ok().
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Failure failure) : error_(std::move(failure.error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const {}

  // Only meaningful when !ok().
  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

}  // namespace glim

// Returns the failure of `expr` (any Result) from the enclosing function.
#define GLIM_TRY(expr)                                         \
  do {                                                         \
    auto&& glim_try_result_ = (expr);                          \
    if (!glim_try_result_.ok())                                \
      return ::glim::Failure{std::move(glim_try_result_).error()}; \
  } while (0)

// The value of `expr` (a Result<T>), or returns its failure from the enclosing function.
// A GCC/Clang statement expression: both our compilers have it.
#define GLIM_TRY_VALUE(expr)                                     \
  __extension__({                                                \
    auto&& glim_try_result_ = (expr);                            \
    if (!glim_try_result_.ok())                                  \
      return ::glim::Failure{std::move(glim_try_result_).error()}; \
    std::move(glim_try_result_).value();                         \
  })
