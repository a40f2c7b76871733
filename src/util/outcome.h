// A value or a user-facing error text: what every loader operation returns.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vex {

// The error text that takes the place of a result (as a rule one finished sentence).
struct Error {
  std::string text;
};

// Outcome of a call that returns nothing but may fail.
struct Unit {};

template <class T>
class Outcome {
 public:
  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Outcome(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

}  // namespace vex
