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
// Before a command follows an exchange that ended without its prompt, the late reply's prompt is
// awaited this long; then the adapter is stopped with INTERRUPT (an ELM327 ends an OBD request
// it is still running when any character arrives, answering "STOPPED" and its prompt), and that
// prompt is awaited STOPPED_WAIT. A blank is harmless to an adapter that has gone idle meanwhile:
// it ignores blanks in the command that follows.
inline constexpr std::chrono::milliseconds LATE_REPLY_WAIT{300};
inline constexpr std::chrono::milliseconds STOPPED_WAIT{700};
inline constexpr std::string_view INTERRUPT = " ";
// The open counts the wait for a late wake reply towards the identification's time-out, so a
// silent port fails as soon as without it; the identification keeps at least this long.
inline constexpr std::chrono::milliseconds MIN_IDENTIFY_TIMEOUT{300};
static_assert(LATE_REPLY_WAIT + STOPPED_WAIT + MIN_IDENTIFY_TIMEOUT <= IDENTIFY_TIMEOUT_SERIAL);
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
