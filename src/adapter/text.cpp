// Text helpers of the adapter module: lossy UTF-8 decoding, white-space trimming, case mapping.
#include "adapter/text.h"

#include <glib.h>

#include <cstdint>

namespace adapter {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// True for the code points listed: tab through carriage return, space, and the wider Unicode
// spaces and line separators. trim_white_space applies it at both ends of the text.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Code point starting at `i` of valid UTF-8, and its length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone sets the length, and the input is assumed valid. Below 0x80 it is 1 byte,
  // below 0xE0 it is 2, below 0xF0 it is 3, otherwise 4. For example, 0xE2 gives a length of 3.
  len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // 0x7F >> len keeps the lead byte's payload bits. For len 3 the mask is 0x0F, so 0xE2
  // contributes 0x2. Each continuation byte then adds its low six bits.
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

// Copies the string glib allocated, then releases it with g_free, so the caller gets a std::string
// and no glib buffer is left behind.
std::string from_glib(gchar* text) {
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // need counts the continuation bytes expected. lower and upper bound only the first one, which
    // refuses overlong forms (E0, F0), surrogates (ED) and anything above U+10FFFF (F4).
    int need = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      // 0x80–0xC1 and 0xF5–0xFF can never start a sequence, so each such byte becomes one
      // replacement.
      out += REPLACEMENT;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (got < need && j < s.size()) {
      auto c = static_cast<unsigned char>(s[j]);
      if (c < lower || c > upper) break;
      // Only the first continuation byte has a narrowed range; the rest may be anything from 0x80
      // to 0xBF.
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(s.substr(i, j - i));
    } else {
      // A truncated or broken sequence gives one U+FFFD for the lead byte and the continuation
      // bytes accepted so far. The byte that broke it is not consumed. For example, E2 82 41
      // yields U+FFFD and then "A".
      out += REPLACEMENT;
    }
    i = j;
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t len = 0;
    if (!is_white_space(decode_at(text, start, len))) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t back = end - 1;
    while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    std::size_t len = 0;
    if (!is_white_space(decode_at(text, back, len))) break;
    end = back;
  }
  // The result is a view into `text`, so its storage must outlive the result.
  return text.substr(start, end - start);
}

std::string to_upper(std::string_view text) {
  // Passing the length makes glib read only the view's bytes, so the view needs no NUL terminator.
  return from_glib(g_utf8_strup(text.data(), static_cast<gssize>(text.size())));
}

std::string to_lower(std::string_view text) {
  return from_glib(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace adapter
