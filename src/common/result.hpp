// A value or one error text: what every command returns.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace norvu {

struct Err {
  std::string message;
};

inline Err fail(std::string message) { return Err{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so a command can return a plain value or fail(...) directly.
  Result(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Err e) : v_(std::move(e)) {}        // NOLINT(google-explicit-constructor)

  // Index 0 holds the value and index 1 the Err. value() on a failure, or error() on a success,
  // throws std::bad_variant_access from std::get.
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // Called on a temporary, this moves the value out instead of copying it.
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Err> v_;
};

using Status = Result<std::monostate>;
inline Status Ok() { return std::monostate{}; }

}  // namespace norvu
