// One command exchange with the adapter, and reading its identity from an ATI reply.
#include "adapter/exchange.h"

#include <array>
#include <cstdint>
#include <string>

#include "adapter/constants.h"
#include "adapter/text.h"

namespace adapter {

namespace {

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A command line as an adapter reads it: blanks aside, letters in upper case.
std::string command_key(std::string_view text) {
  std::string key;
  for (char c : text) {
    if (c != ' ') key += upper_ascii(c);
  }
  return key;
}

// The adapter's echo of "ATI", in any ASCII letter case.
bool is_ati_echo(std::string_view line) { return line.size() == 3 && command_key(line) == "ATI"; }

// Whether `reply` begins with the adapter's echo of `command`: its first non-empty line.
bool begins_with_echo(std::string_view reply, std::string_view command) {
  const std::size_t start = reply.find_first_not_of("\r\n");
  if (command.empty() || start == std::string_view::npos) return false;
  const std::size_t end = reply.find_first_of("\r\n>", start);
  return command_key(reply.substr(start, end - start)) == command_key(command);
}

// Whether `reply`, one reply up to its prompt that came while replies are owed, is the
// command's own all the same: recognised by `is_own`, or by the echo of the command (unless an
// owed command is the same, whose reply would begin with the same echo).
bool recognised_as_own(std::string_view reply, std::string_view command, const AnswerState& answers,
                       const ExchangeOptions& options) {
  if (options.is_own != nullptr && options.is_own(reply)) return true;
  if (!begins_with_echo(reply, command)) return false;
  const std::string key = command_key(command);
  for (const auto& owed : answers.owed) {
    if (command_key(owed) == key) return false;
  }
  return true;
}

void owe_reply(AnswerState& answers, std::string_view command) {
  answers.owed.emplace_back(command);
  if (answers.owed.size() > MAX_OWED_REPLIES) answers.owed.pop_front();
  answers.owed_until = std::chrono::steady_clock::now() + OWED_REPLY_LIMIT;
}

// Waits up to LATE_REPLY_WAIT for the prompts of owed replies, dropping what comes, unless the
// adapter has been silent. Nothing is written meanwhile. A read failure ends the wait; the
// exchange that follows reports it.
void await_owed_replies(AdapterLink& link) {
  auto& answers = answer_state(link);
  if (answers.owed.empty() || answers.silent) return;
  const auto deadline = std::chrono::steady_clock::now() + LATE_REPLY_WAIT;
  std::array<std::uint8_t, DRAIN_CHUNK> chunk;
  std::size_t dropped = 0;
  while (!answers.owed.empty() && std::chrono::steady_clock::now() < deadline && dropped < MAX_DRAIN_BYTES) {
    auto got = read_adapter(link, chunk);
    if (!got) return;
    for (std::size_t i = 0; i < got.value() && !answers.owed.empty(); ++i) {
      if (chunk[i] == '>') answers.owed.pop_front();
    }
    dropped += got.value();
  }
  answers.silent = dropped == 0;
}

}  // namespace

LinkResult<std::string> adapter_transact(AdapterLink& link, std::string_view command,
                                         std::chrono::milliseconds timeout, const ExchangeOptions& options) {
  auto& answers = answer_state(link);
  if (!answers.owed.empty() && std::chrono::steady_clock::now() >= answers.owed_until) answers.owed.clear();
  if (options.await_owed) await_owed_replies(link);
  // With nothing owed, whatever is waiting is stray; owed replies are counted out below instead.
  if (answers.owed.empty()) drop_stale_input(link);

  std::string line(command);
  line += '\r';
  auto write = [&] { return write_adapter(link, line, std::chrono::steady_clock::now() + timeout); };
  if (auto written = write(); !written) return written.error();

  auto written_at = std::chrono::steady_clock::now();
  std::string collected;
  std::string last_owed;  // the last owed reply counted out, for an identification that finds none of its own
  int rewrites = 0;
  std::array<std::uint8_t, REPLY_CHUNK> chunk;
  while (std::chrono::steady_clock::now() - written_at < timeout) {
    auto got = read_adapter(link, chunk);
    if (!got) return got.error();
    const std::size_t n = got.value();
    if (n == 0) continue;
    answers.silent = false;
    if (n > MAX_REPLY_BYTES - collected.size()) return LinkError{LinkErrorKind::Other, REPLY_TOO_LONG_TEXT};
    const std::size_t from = collected.size();
    collected.append(reinterpret_cast<const char*>(chunk.data()), n);
    // Each prompt ends one reply: an owed one, the "STOPPED" of a request that this command
    // stopped (the command itself is then lost; a lone CR is not written again, as it would make
    // an adapter repeat its last command), or this command's own.
    for (std::size_t prompt = collected.find('>', from); prompt != std::string::npos;
         prompt = collected.find('>')) {
      const std::string_view reply(collected.data(), prompt + 1);
      if (reply.find("STOPPED") != std::string_view::npos && !command.empty() && rewrites < MAX_REWRITES) {
        if (!answers.owed.empty()) answers.owed.pop_front();
        collected.clear();
        ++rewrites;
        if (auto written = write(); !written) return written.error();
        written_at = std::chrono::steady_clock::now();
        break;
      }
      if (answers.owed.empty() || recognised_as_own(reply, command, answers, options)) {
        answers.owed.clear();
        return reply_text(collected);
      }
      answers.owed.pop_front();
      last_owed.assign(reply);
      collected.erase(0, prompt + 1);
    }
  }
  owe_reply(answers, command);
  if (collected.empty() && options.is_own != nullptr && !last_owed.empty()) return reply_text(last_owed);
  if (collected.empty()) return LinkError{LinkErrorKind::TimedOut, "No reply from the adapter."};
  return reply_text(collected);
}

std::string reply_text(std::string_view bytes) {
  std::string text = decode_utf8_lossy(bytes);
  std::erase(text, '\0');
  return text;
}

bool looks_like_obd_adapter(std::string_view reply) {
  const std::string upper = to_upper(reply);
  for (auto marker : ADAPTER_ID_MARKERS) {
    if (upper.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string adapter_id_from_reply(std::string_view reply) {
  std::string last;
  std::size_t start = 0;
  while (start <= reply.size()) {
    std::size_t end = reply.find_first_of(">\r\n", start);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = trim_white_space(reply.substr(start, end - start));
    if (!line.empty() && !is_ati_echo(line)) last = line;
    start = end + 1;
  }
  return last;
}

}  // namespace adapter
