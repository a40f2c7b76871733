// The open adapter link (a serial port or a TCP socket) and its byte-level operations.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "adapter/link_error.h"
#include "adapter/reply_owner.h"
#include "adapter/terminal_guard.h"
#include "util/unique_fd.h"

namespace adapter {

using Deadline = std::chrono::steady_clock::time_point;

// What a link knows of the adapter's answers, for the next exchange (see adapter_transact).
struct AnswerState {
  // What the adapter may still send for exchanges that ended without their prompt, oldest first:
  // each such reply ends in its prompt and comes before the next command's.
  std::deque<Expected> owed;
  // When the owed replies are given up for lost.
  Deadline owed_until{};
  // The last wait for owed replies brought nothing: until the adapter sends something again,
  // no command waits for them before it goes out.
  bool silent = false;
};

// A serial port opened for exclusive use: raw 8N1, no flow control, DTR/RTS not raised,
// non-blocking descriptor driven with poll and the 50 ms link time-out. Dropping it puts back
// the terminal settings found at open, then closes the port.
struct Serial {
  vex::UniqueFd fd;
  std::uint32_t baud = 0;
  FoundTerminalSettings found;  // declared after `fd`, so dropped before it
  AnswerState answers;
};

// A connected TCP stream to a WiFi adapter: no-delay on, 50 ms receive time-out.
// `just_connected` is true until the first exchange: bytes the adapter sends on its own as the
// connection opens may still be on their way.
struct Tcp {
  vex::UniqueFd fd;
  bool just_connected = true;
  AnswerState answers;
};

// Dropping a link closes its port or socket; nothing is sent to the adapter.
using AdapterLink = std::variant<Serial, Tcp>;

// One read of up to buffer.size() bytes. 0 means nothing came within LINK_READ_TIMEOUT.
// A closed or reset socket is ConnectionAborted; a hung-up serial device is Unplugged.
LinkResult<std::size_t> read_adapter(AdapterLink& link, std::span<std::uint8_t> buffer);

// Writes every byte; a serial link then waits until the output has been sent. What has not
// finished by `deadline` (or, on a serial link, makes no progress within LINK_READ_TIMEOUT)
// fails with WRITE_STALLED_TEXT, so a stalled adapter never holds the caller for longer.
LinkResult<std::size_t> write_adapter(AdapterLink& link, std::string_view bytes, Deadline deadline);

// Drops input that arrived before the next command: clears a serial port's input buffer. On a
// TCP link just connected, reads and discards input until the link falls silent (bounded);
// otherwise discards only what is already waiting, without waiting. Failures are ignored.
void drop_stale_input(AdapterLink& link);

AnswerState& answer_state(AdapterLink& link);

}  // namespace adapter
