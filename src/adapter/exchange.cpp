// One command exchange with the adapter, and reading its identity from an ATI reply.
#include "adapter/exchange.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "adapter/constants.h"
#include "adapter/text.h"

namespace adapter {

namespace {

// The adapter's echo of "ATI", in any ASCII letter case.
bool is_ati_echo(std::string_view line) {
  if (line.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != "ATI"[i]) return false;
  }
  return true;
}

enum class Heard { Nothing, Bytes, Prompt };

// Reads and drops input until a read brings the prompt, `deadline` passes, a read fails (the
// exchange that follows reports it) or MAX_DRAIN_BYTES of a flooding adapter have gone.
Heard drop_until_prompt(AdapterLink& link, Deadline deadline) {
  std::array<std::uint8_t, DRAIN_CHUNK> chunk;
  std::size_t dropped = 0;
  while (std::chrono::steady_clock::now() < deadline && dropped < MAX_DRAIN_BYTES) {
    auto got = read_adapter(link, chunk);
    if (!got) break;
    if (std::memchr(chunk.data(), '>', got.value()) != nullptr) return Heard::Prompt;
    dropped += got.value();
  }
  return dropped ? Heard::Bytes : Heard::Nothing;
}

}  // namespace

void take_late_reply(AdapterLink& link) {
  auto& answers = answer_state(link);
  if (!answers.reply_due) return;
  answers.reply_due = false;
  if (answers.silent) return;
  const auto now = std::chrono::steady_clock::now;
  const Heard late = drop_until_prompt(link, now() + LATE_REPLY_WAIT);
  if (late == Heard::Prompt) return;
  if (!write_adapter(link, INTERRUPT, now() + STOPPED_WAIT)) return;
  const Heard stopped = drop_until_prompt(link, now() + STOPPED_WAIT);
  answers.silent = late == Heard::Nothing && stopped == Heard::Nothing;
}

LinkResult<std::string> adapter_transact(AdapterLink& link, std::string_view command,
                                         std::chrono::milliseconds timeout) {
  take_late_reply(link);
  drop_stale_input(link);
  auto& answers = answer_state(link);
  // Until the prompt comes, the adapter may still be answering after the exchange ends.
  answers.reply_due = true;

  std::string line(command);
  line += '\r';
  const auto write_deadline = std::chrono::steady_clock::now() + timeout;
  if (auto written = write_adapter(link, line, write_deadline); !written) return written.error();

  const auto written_at = std::chrono::steady_clock::now();
  std::string collected;
  std::array<std::uint8_t, REPLY_CHUNK> chunk;
  while (std::chrono::steady_clock::now() - written_at < timeout) {
    auto got = read_adapter(link, chunk);
    if (!got) return got.error();
    const std::size_t n = got.value();
    if (n == 0) continue;
    answers.silent = false;
    if (n > MAX_REPLY_BYTES - collected.size()) return LinkError{LinkErrorKind::Other, REPLY_TOO_LONG_TEXT};
    collected.append(reinterpret_cast<const char*>(chunk.data()), n);
    // Only the new bytes can hold the first prompt.
    if (std::memchr(chunk.data(), '>', n) != nullptr) {
      answers.reply_due = false;
      break;
    }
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
