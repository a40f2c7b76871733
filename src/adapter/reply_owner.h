// Which command a reply belongs to, as far as the reply itself says: its echo, an OBD answer's
// service and PID, a reset's identity line.
#pragma once

#include <string>
#include <string_view>

namespace adapter {

// A command line as an adapter reads it: blanks aside, letters in upper case.
std::string command_key(std::string_view text);

// What the adapter may still send for an exchange that ended without its prompt.
enum class OwedKind {
  Whole,       // nothing of the reply came (its echo aside): all of it may still come
  Rest,        // the reply was cut in the middle: its rest may still come
  PromptOnly,  // the reply came whole, up to its closing blank line: only its prompt is missing
  Garble,      // what an adapter makes of a command whose first character stopped a request:
               // the rest of the line, run as a command of its own, answered "?"
};

struct Expected {
  std::string key;  // command_key of the command (for Garble: of the rest of the line)
  OwedKind kind = OwedKind::Whole;
};

// Whether `reply` (one reply, up to its prompt) shows that it answers `key`: its first line is
// the command's echo; an OBD request's answer names its service and PID (41 0C to 010C, 43 to
// 03; several PIDs asked: any of them), in any unit's message; a reset's or identification's
// reply holds the adapter's identity.
bool reply_proves(std::string_view reply, std::string_view key);

// Whether `reply` could be what is still to come for `expected`: it holds nothing that belongs
// to another command (another command's echo, an OBD answer of another service or PID, an
// adapter's identity where none is said, "OK" to an OBD request).
bool reply_fits(std::string_view reply, const Expected& expected);

// Whether the bytes collected so far end a reply: its last line followed by the blank line that
// an adapter sends before its prompt.
bool reply_ended(std::string_view collected);

// The collected bytes without the echo of `key` in front.
std::string_view without_echo(std::string_view collected, std::string_view key);

}  // namespace adapter
