// Which command a reply belongs to, as far as the reply itself says.
#include "adapter/reply_owner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "adapter/exchange.h"

namespace adapter {

namespace {

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

bool all_hex(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_hex); }

// The reply's lines, without the prompt, blanks at either end and empty lines, in upper case.
std::vector<std::string> reply_lines(std::string_view reply) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    const auto start = line.find_first_not_of(' ');
    if (start != std::string::npos) lines.push_back(line.substr(start, line.find_last_not_of(' ') - start + 1));
    line.clear();
  };
  for (char c : reply) {
    if (c == '\r' || c == '\n') {
      flush();
    } else if (c != '>' && c != '\0') {
      line += upper_ascii(c);
    }
  }
  flush();
  return lines;
}

// What an OBD request asks: its service, and the PIDs (or MID) an answer names after the
// service byte; none where the answer is checked by its service alone.
struct ObdRequest {
  int service = 0;
  std::vector<int> pids;
};

std::optional<ObdRequest> obd_request(std::string_view key) {
  if (key.size() < 2 || key.size() % 2 != 0 || !all_hex(key)) return std::nullopt;
  std::vector<int> bytes;
  for (std::size_t i = 0; i < key.size(); i += 2) bytes.push_back(hex_value(key[i]) * 16 + hex_value(key[i + 1]));
  ObdRequest request{bytes[0], {}};
  if (request.service == 0x01) {
    request.pids.assign(bytes.begin() + 1, bytes.end());
  } else if (request.service == 0x02) {
    for (std::size_t i = 1; i < bytes.size(); i += 2) request.pids.push_back(bytes[i]);
  } else if ((request.service == 0x06 || request.service == 0x09) && bytes.size() > 1) {
    request.pids.push_back(bytes[1]);
  }
  return request;
}

// A reset's or an identification's reply holds the adapter's identity line.
bool says_identity(std::string_view key) {
  return key == "ATZ" || key == "ATWS" || key == "ATI" || key == "AT@1" || key == "STI" || key == "STDI";
}

bool is_reset(std::string_view key) { return key == "ATZ" || key == "ATWS"; }

// A line that is an adapter's echo of some command other than `key`: an AT command, or an OBD
// request of two bytes or more (an answer's bytes are printed with blanks between them).
bool echo_of_other(std::string_view line, std::string_view key) {
  if (line.find(' ') != std::string_view::npos || command_key(line) == key) return false;
  if (line.size() > 2 && line.starts_with("AT")) return true;
  return line.size() >= 4 && line.size() % 2 == 0 && all_hex(line);
}

// The service byte of a line that is a frame, by each place it can sit: after an 11-bit CAN
// header and its frame byte; or, for lines of two-digit bytes, at the start (no headers), after a
// three-byte header (J1850, ISO 9141, KWP) or after a 29-bit CAN header and its frame byte; or
// after "0:" in a reply of several frames printed without headers. Consecutive frames and
// length lines bear none.
struct LineAnswer {
  bool bears_service = false;
  bool positive = false;  // answers the request
  bool negative = false;  // 7F: refuses the request's service
};

LineAnswer line_answer(const std::string& line, const ObdRequest& request) {
  LineAnswer out;
  std::string_view body = line;
  bool numbered = false;
  if (body.size() >= 2 && is_hex(body[0]) && body[1] == ':') {
    if (body[0] != '0') return out;
    body.remove_prefix(2);
    numbered = true;
  }
  std::vector<std::string_view> tokens;
  for (std::size_t start = 0; start < body.size();) {
    const auto end = std::min(body.find(' ', start), body.size());
    if (end > start) tokens.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  if (tokens.size() < 2) return out;
  const bool header11 = !numbered && tokens[0].size() == 3;
  std::vector<int> bytes;
  for (std::size_t i = header11 ? 1 : 0; i < tokens.size(); ++i) {
    if (tokens[i].size() != 2 || !all_hex(tokens[i])) return out;
    bytes.push_back(hex_value(tokens[i][0]) * 16 + hex_value(tokens[i][1]));
  }
  if (header11 && !all_hex(tokens[0])) return out;
  std::vector<std::size_t> places;
  if (numbered) {
    places = {0};
  } else if (header11) {
    const int kind = bytes.empty() ? -1 : bytes[0] >> 4;
    if (kind == 0) places = {1};
    if (kind == 1) places = {2};
  } else {
    places = {0, 3};
    if (bytes.size() > 4 && (bytes[4] >> 4) == 0) places.push_back(5);
    if (bytes.size() > 4 && (bytes[4] >> 4) == 1) places.push_back(6);
  }
  const int answer = (request.service + 0x40) & 0xFF;
  for (std::size_t at : places) {
    if (at >= bytes.size()) continue;
    out.bears_service = true;
    const bool named = at + 1 < bytes.size();
    if (bytes[at] == answer &&
        (request.pids.empty() || (named && std::ranges::find(request.pids, bytes[at + 1]) != request.pids.end()))) {
      out.positive = true;
    }
    if (bytes[at] == 0x7F && named && bytes[at + 1] == request.service) out.negative = true;
  }
  return out;
}

// How the frames of a reply answer an OBD request.
struct ReplyAnswer {
  bool bears_service = false;
  bool positive = false;
  bool negative = false;
};

ReplyAnswer reply_answer(const std::vector<std::string>& lines, const ObdRequest& request) {
  ReplyAnswer out;
  for (const auto& line : lines) {
    const auto a = line_answer(line, request);
    out.bears_service |= a.bears_service;
    out.positive |= a.positive;
    out.negative |= a.negative;
  }
  return out;
}

// Whether some line of the reply is a frame at all (any service).
bool holds_frames(const std::vector<std::string>& lines) {
  const ObdRequest any{0x00, {}};
  return std::ranges::any_of(lines, [&](const std::string& line) { return line_answer(line, any).bears_service; });
}

}  // namespace

std::string command_key(std::string_view text) {
  std::string key;
  for (char c : text) {
    if (c != ' ') key += upper_ascii(c);
  }
  return key;
}

bool reply_proves(std::string_view reply, std::string_view key) {
  if (key.empty()) return false;
  const auto lines = reply_lines(reply);
  if (lines.empty()) return false;
  if (command_key(lines.front()) == key) return true;
  if (says_identity(key)) return looks_like_obd_adapter(reply);
  const auto request = obd_request(key);
  return request && reply_answer(lines, *request).positive;
}

bool reply_fits(std::string_view reply, const Expected& expected) {
  const auto lines = reply_lines(reply);
  const std::string_view key = expected.key;
  switch (expected.kind) {
    case OwedKind::PromptOnly:
      return lines.empty();
    case OwedKind::Garble:
      return !lines.empty() && (command_key(lines.front()) == key || lines.front() == "?");
    case OwedKind::Rest:
      return lines.empty() || !echo_of_other(lines.front(), "");
    case OwedKind::Whole:
      break;
  }
  if (key.empty() || lines.empty()) return true;  // a lone CR may make the adapter run anything again
  if (command_key(lines.front()) == key) return true;
  if (echo_of_other(lines.front(), key)) return false;
  if (is_reset(key)) return looks_like_obd_adapter(reply);
  if (says_identity(key)) return !holds_frames(lines);
  if (const auto request = obd_request(key)) {
    const auto answer = reply_answer(lines, *request);
    if (answer.bears_service) return answer.positive || answer.negative;
    return !(lines.size() == 1 && lines.front() == "OK");
  }
  return !holds_frames(lines) && !looks_like_obd_adapter(reply);
}

bool reply_ended(std::string_view collected) {
  int breaks = 0;
  for (auto it = collected.rbegin(); it != collected.rend() && breaks < 2; ++it) {
    if (*it == '\r') {
      ++breaks;
    } else if (*it != '\n' && *it != ' ') {
      return false;
    }
  }
  return breaks == 2;
}

std::string_view without_echo(std::string_view collected, std::string_view key) {
  const std::size_t start = collected.find_first_not_of("\r\n");
  if (key.empty() || start == std::string_view::npos) return collected;
  const std::size_t end = collected.find_first_of("\r\n", start);
  if (end == std::string_view::npos) return command_key(collected.substr(start)) == key ? "" : collected;
  return command_key(collected.substr(start, end - start)) == key ? collected.substr(end + 1) : collected;
}

}  // namespace adapter
