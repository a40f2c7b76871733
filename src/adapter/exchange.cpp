// One command exchange with the adapter, and reading its identity from an ATI reply.
#include "adapter/exchange.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "adapter/constants.h"
#include "adapter/reply_owner.h"
#include "adapter/text.h"

namespace adapter {

namespace {

// The adapter's echo of "ATI", in any ASCII letter case.
bool is_ati_echo(std::string_view line) { return line.size() == 3 && command_key(line) == "ATI"; }

bool is_owed_reply(AnswerState& answers) {
  return std::ranges::any_of(answers.owed, [](const Expected& e) { return e.kind != OwedKind::PromptOnly; });
}

void owe(AnswerState& answers, Expected expected) {
  answers.owed.push_back(std::move(expected));
  if (answers.owed.size() > MAX_OWED_REPLIES) answers.owed.pop_front();
  answers.owed_until = std::chrono::steady_clock::now() + OWED_REPLY_LIMIT;
}

// Takes one reply that came before the command's own out of the owed ones: the owed reply it
// proves to be (with every older one, which an adapter answering in turn has passed over), else
// the oldest that it could be. Gives whether one was taken.
bool take_owed(AnswerState& answers, std::string_view reply) {
  auto& owed = answers.owed;
  for (auto it = owed.begin(); it != owed.end(); ++it) {
    if (it->kind != OwedKind::PromptOnly && reply_proves(reply, it->key)) {
      owed.erase(owed.begin(), it + 1);
      return true;
    }
  }
  for (auto it = owed.begin(); it != owed.end(); ++it) {
    if (reply_fits(reply, *it)) {
      owed.erase(it);
      return true;
    }
  }
  return false;
}

// Waits up to LATE_REPLY_WAIT for owed replies, dropping what comes, unless only prompts are owed
// or the adapter has been silent. Nothing is written meanwhile. A read failure ends the wait; the
// exchange that follows reports it.
void await_owed_replies(AdapterLink& link) {
  auto& answers = answer_state(link);
  if (!is_owed_reply(answers) || answers.silent) return;
  const auto deadline = std::chrono::steady_clock::now() + LATE_REPLY_WAIT;
  std::array<std::uint8_t, DRAIN_CHUNK> chunk;
  std::string pending;
  std::size_t dropped = 0;
  while (is_owed_reply(answers) && std::chrono::steady_clock::now() < deadline && dropped < MAX_DRAIN_BYTES) {
    auto got = read_adapter(link, chunk);
    if (!got) return;
    pending.append(reinterpret_cast<const char*>(chunk.data()), got.value());
    dropped += got.value();
    for (auto prompt = pending.find('>'); prompt != std::string::npos; prompt = pending.find('>')) {
      if (!take_owed(answers, std::string_view(pending).substr(0, prompt + 1)) && !answers.owed.empty()) {
        answers.owed.pop_front();
      }
      pending.erase(0, prompt + 1);
    }
  }
  answers.silent = dropped == 0;
}

// Whether any owed reply is the same command's, whose reply says the same.
bool same_command_owed(const AnswerState& answers, std::string_view key) {
  return std::ranges::any_of(answers.owed, [&](const Expected& e) { return e.key == key; });
}

}  // namespace

LinkResult<std::string> adapter_transact(AdapterLink& link, std::string_view command,
                                         std::chrono::milliseconds timeout, const ExchangeOptions& options) {
  auto& answers = answer_state(link);
  if (!answers.owed.empty() && std::chrono::steady_clock::now() >= answers.owed_until) answers.owed.clear();
  if (options.await_owed) await_owed_replies(link);
  // With nothing owed, whatever is waiting is stray; owed replies are told apart below instead.
  if (answers.owed.empty()) drop_stale_input(link);

  const std::string key = command_key(command);
  std::string line(command);
  line += '\r';
  auto write = [&] { return write_adapter(link, line, std::chrono::steady_clock::now() + timeout); };
  if (auto written = write(); !written) return written.error();

  auto written_at = std::chrono::steady_clock::now();
  std::string collected;
  // A reply that could be an owed one's or the command's own and was taken for the owed one: the
  // command's own after all when nothing else comes.
  std::optional<std::string> taken;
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
    for (std::size_t prompt = collected.find('>', from); prompt != std::string::npos;
         prompt = collected.find('>')) {
      const std::string_view reply(collected.data(), prompt + 1);
      // "STOPPED": the command stopped a request the adapter was still running, and its first
      // character was lost with it; the rest of the line may be run as a command of its own
      // (answered "?"). The command goes out again. A lone CR is not written again, as it would
      // make an adapter repeat its last command.
      if (reply.find("STOPPED") != std::string_view::npos && !command.empty() && rewrites < MAX_REWRITES) {
        auto stopped = std::ranges::find_if(answers.owed, [](const Expected& e) { return e.kind != OwedKind::PromptOnly; });
        if (stopped != answers.owed.end()) answers.owed.erase(stopped);
        if (key.size() > 1) answers.owed.push_front({key.substr(1), OwedKind::Garble});
        collected.erase(0, prompt + 1);
        ++rewrites;
        if (auto written = write(); !written) return written.error();
        written_at = std::chrono::steady_clock::now();
        continue;
      }
      // With nothing owed, the first reply is the command's own, as it always was.
      if (answers.owed.empty()) return reply_text(collected);
      const bool own = reply_proves(reply, key) || (options.is_own != nullptr && options.is_own(reply));
      bool owed_one = false;
      if (own) {
        // Its own, unless an owed reply of the same command could say the same.
        owed_one = same_command_owed(answers, key) && take_owed(answers, reply);
      } else if (reply_fits(reply, {key, OwedKind::Whole})) {
        // Nothing in it says whose it is: an owed reply's if it could be one.
        owed_one = take_owed(answers, reply);
      } else {
        // Another command's: an owed one's, or stray.
        take_owed(answers, reply);
        collected.erase(0, prompt + 1);
        continue;
      }
      if (!owed_one) {
        answers.owed.clear();
        return reply_text(collected);
      }
      taken.emplace(reply);
      collected.erase(0, prompt + 1);
    }
  }
  const std::string_view rest = without_echo(collected, key);
  if (collected.empty() && taken) {
    answers.owed.clear();
    return reply_text(*taken);
  }
  if (rest.find_first_not_of("\r\n ") == std::string_view::npos) {
    owe(answers, {key, OwedKind::Whole});
  } else {
    owe(answers, {key, reply_ended(rest) ? OwedKind::PromptOnly : OwedKind::Rest});
  }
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
