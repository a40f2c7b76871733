// Well-formed UTF-8: the length of one sequence, and whether a whole text is well-formed.
#pragma once

#include <cstddef>
#include <string_view>

namespace vex {

// The length of the valid multi-byte UTF-8 sequence at the start of `text` (2 to 4), or 0 when
// the bytes there are not one (an ASCII byte, a stray continuation byte, a cut or overlong
// sequence, a surrogate, a code point above U+10FFFF).
std::size_t valid_sequence_length(std::string_view text);

// True when `text` is well-formed UTF-8 throughout. Runs of ASCII are checked eight bytes at a
// time, so a long text of mostly ASCII (a CSV file) takes about as long as reading it.
bool is_valid_utf8(std::string_view text);

}  // namespace vex
