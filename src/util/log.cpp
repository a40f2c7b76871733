// Log lines on standard error: control characters escaped, one locked write per line.
#include "util/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

#include "util/utf8.h"

namespace vex {

namespace {

// Constructed on first call and shared by every log_line caller in the process, so lines from
// different threads never interleave.
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

constexpr char kHex[] = "0123456789abcdef";

void append_hex_byte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string escape_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Non-ASCII bytes go through the UTF-8 check: a byte that starts no valid sequence, such as a
    // lone 0xFF or a stray continuation byte, is written as \xNN and the scan moves on by one
    // byte.
    if (c >= 0x80) {
      const std::size_t length = valid_sequence_length(text.substr(i));
      if (length == 0) {
        append_hex_byte(out, c);
        i += 1;
      } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
        out += "\\u00";  // a C1 control character, U+0080 to U+009F
        const auto low = static_cast<unsigned char>(text[i + 1]);
        out += kHex[low >> 4];
        out += kHex[low & 0x0F];
        i += 2;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        // Every other C0 control and DEL becomes \xNN, for example ESC (0x1B) becomes \x1b.
        if (c < 0x20 || c == 0x7F) {
          append_hex_byte(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

void log_line(std::string_view line) {
  std::string buf = escape_for_log(line);
  // Appended after escaping, so this is the only raw line break in what is written.
  buf.push_back('\n');
  // Escaping is done before the lock is taken, so the lock covers only the write itself.
  std::lock_guard<std::mutex> lock(log_mutex());
  const char* p = buf.data();
  size_t left = buf.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      // An interrupted write is retried and a partial write resumes where it stopped; any other
      // error drops the rest of the line silently.
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace vex
