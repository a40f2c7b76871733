// Byte-level operations on the open adapter link, for both link kinds.
#include "adapter/adapter_link.h"

#include <array>
#include <chrono>
#include <cstring>

#include "adapter/constants.h"
#include "adapter/serial_port.h"
#include "adapter/tcp_link.h"

namespace adapter {

LinkError system_error(int err) {
  return LinkError{LinkErrorKind::Other,
                   std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"};
}

LinkError write_stalled_error() { return LinkError{LinkErrorKind::Other, WRITE_STALLED_TEXT}; }

LinkError connection_closed_error() {
  return LinkError{LinkErrorKind::ConnectionAborted, "The adapter closed the connection."};
}

LinkError unplugged_error() { return LinkError{LinkErrorKind::Unplugged, "That adapter has been unplugged."}; }

LinkResult<std::size_t> read_adapter(AdapterLink& link, std::span<std::uint8_t> buffer) {
  if (auto* serial = std::get_if<Serial>(&link)) return serial_read(*serial, buffer);
  return tcp_read(std::get<Tcp>(link), buffer);
}

LinkResult<std::size_t> write_adapter(AdapterLink& link, std::string_view bytes, Deadline deadline) {
  if (auto* serial = std::get_if<Serial>(&link)) return serial_write(*serial, bytes, deadline);
  return tcp_write(std::get<Tcp>(link), bytes, deadline);
}

void drop_stale_input(AdapterLink& link) {
  if (auto* serial = std::get_if<Serial>(&link)) {
    serial_clear_input(*serial);
    return;
  }
  auto& tcp = std::get<Tcp>(link);
  if (!tcp.just_connected) {
    tcp_discard_waiting(tcp);
    return;
  }
  tcp.just_connected = false;
  // Read until a read brings nothing within the link time-out, or fails; give up after
  // MAX_DRAIN_BYTES or MAX_DRAIN_TIME so an adapter that never falls silent cannot stall us.
  std::array<std::uint8_t, DRAIN_CHUNK> chunk;
  const auto start = std::chrono::steady_clock::now();
  std::size_t dropped = 0;
  while (dropped < MAX_DRAIN_BYTES && std::chrono::steady_clock::now() - start < MAX_DRAIN_TIME) {
    auto got = read_adapter(link, chunk);
    if (!got || got.value() == 0) return;
    dropped += got.value();
  }
}

AnswerState& answer_state(AdapterLink& link) {
  return std::visit([](auto& open) -> AnswerState& { return open.answers; }, link);
}

}  // namespace adapter
