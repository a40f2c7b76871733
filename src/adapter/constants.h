// Fixed figures of the adapter link: time-outs, rates, sizes and the identity markers.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace adapter {

// Read time-out of both link kinds, and the write time-out of a serial link.
inline constexpr std::chrono::milliseconds LINK_READ_TIMEOUT{50};
inline constexpr std::chrono::milliseconds WIFI_CONNECT_TIMEOUT{4000};
inline constexpr std::string_view DEFAULT_WIFI_TARGET = "192.168.0.10:35000";
inline constexpr std::string_view DEFAULT_WIFI_PORT = "35000";
// Serial rates tried in this order when the page names none.
inline constexpr std::array<std::uint32_t, 5> BAUD_RATES{38400, 115200, 9600, 230400, 500000};
inline constexpr std::chrono::milliseconds WAKE_TIMEOUT{300};
inline constexpr std::chrono::milliseconds IDENTIFY_TIMEOUT_SERIAL{1500};
inline constexpr std::chrono::milliseconds IDENTIFY_TIMEOUT_WIFI{2000};
// An exchange that ended without its prompt leaves its reply owed: the adapter may still send it,
// prompt included, before it answers anything else. The next command waits this long for owed
// replies before it goes out (the wait is skipped while the adapter sends nothing at all, and
// when only a prompt is owed); what still comes after it is told apart from its own reply by
// what each reply says (see adapter_transact).
inline constexpr std::chrono::milliseconds LATE_REPLY_WAIT{300};
// Owed replies are given up for lost this long after the last exchange that ended without its
// prompt.
inline constexpr std::chrono::milliseconds OWED_REPLY_LIMIT{10000};
// At most this many replies are owed; an older one is given up for lost.
inline constexpr std::size_t MAX_OWED_REPLIES = 8;
// A command that arrives while an ELM327 still runs an earlier request stops that request: the
// adapter answers "STOPPED" and its prompt, and the command itself is lost. It is written again
// at most this many times in one exchange.
inline constexpr int MAX_REWRITES = 2;
inline constexpr std::uint64_t DEFAULT_SEND_TIMEOUT_MS = 4000;
inline constexpr std::uint64_t MIN_SEND_TIMEOUT_MS = 100;
inline constexpr std::uint64_t MAX_SEND_TIMEOUT_MS = 30000;
// Longest command in UTF-8 bytes, before the carriage return.
inline constexpr std::size_t MAX_COMMAND_BYTES = 64;
inline constexpr std::size_t REPLY_CHUNK = 512;
// Longest reply collected. The longest real reply, a 4095-byte ISO-TP message written as frame
// lines with headers and blanks, comes to about 16 KB; more is a flooding adapter, and the
// exchange fails and drops the link.
inline constexpr std::size_t MAX_REPLY_BYTES = 64 * 1024;
// Send buffer of a WiFi link. A command is at most 65 bytes and waits for its reply, so this is
// ample; a small buffer means an adapter that stops reading is found within a few hundred
// commands rather than after megabytes of queued commands that it would run late.
inline constexpr int TCP_SEND_BUFFER = 4096;
inline constexpr std::size_t DRAIN_CHUNK = 256;
// The stale-input drop of a TCP link ends after this much, so a chattering adapter cannot
// hold the adapter lock for ever.
inline constexpr std::size_t MAX_DRAIN_BYTES = 64 * 1024;
inline constexpr std::chrono::milliseconds MAX_DRAIN_TIME{250};
inline constexpr std::array<std::string_view, 5> ADAPTER_ID_MARKERS{"ELM", "STN", "OBD", "V1.", "V2."};

}  // namespace adapter
