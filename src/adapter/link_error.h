// Failures inside the adapter link: a kind that decides whether the link survives, and a text.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace adapter {

enum class LinkErrorKind {
  TimedOut,           // nothing came before the exchange's deadline; the link stays open
  ConnectionAborted,  // the WiFi adapter's connection is gone: closed, reset or given up on
  Unplugged,          // the serial device hung up or went away
  Other,              // any other system failure
};

struct LinkError {
  LinkErrorKind kind;
  std::string text;
};

// A write that could not finish before the exchange's deadline: the adapter stopped reading.
// The words "closed" and "connection" let the page treat it as a lost adapter.
inline constexpr const char* WRITE_STALLED_TEXT = "The adapter stopped taking commands, so the connection was closed.";
// A reply longer than MAX_REPLY_BYTES.
inline constexpr const char* REPLY_TOO_LONG_TEXT = "The adapter sent far more than any reply, so the connection was closed.";

LinkError write_stalled_error();
// The WiFi adapter's connection is gone: "The adapter closed the connection.".
LinkError connection_closed_error();

// The system's message for `err` followed by " (os error N)".
LinkError system_error(int err);
LinkError unplugged_error();

// A value or a LinkError.
template <class T>
class LinkResult {
 public:
  LinkResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  LinkResult(LinkError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const LinkError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, LinkError> v_;
};

}  // namespace adapter
