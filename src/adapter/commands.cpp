// The bodies of "adapter_open", "adapter_send" and "adapter_close", run under the adapter lock.
#include "adapter/commands.h"

#include <algorithm>

#include "adapter/constants.h"
#include "adapter/exchange.h"
#include "adapter/serial_port.h"
#include "adapter/tcp_link.h"
#include "adapter/text.h"

namespace adapter {

namespace {

// The wake (a lone carriage return; its reply is not examined) and the identification (ATI).
// ATI goes out at once: a wake reply still to come (a slow adapter's, or a slow request that the
// wake repeated) is told apart from ATI's own by the adapter's marker, or stopped by ATI.
LinkResult<std::string> wake_and_identify(AdapterLink& link, std::chrono::milliseconds identify) {
  (void)adapter_transact(link, "", WAKE_TIMEOUT);
  return adapter_transact(link, "ATI", identify, {.await_owed = false, .is_own = looks_like_obd_adapter});
}

vex::Outcome<OpenedAdapter> open_wifi(Adapter::Slot& slot, const std::string& target) {
  auto connected = connect_wifi(wifi_address(target));
  if (!connected) return vex::fail(connected.error());
  AdapterLink link = std::move(connected).value();

  auto reply = wake_and_identify(link, IDENTIFY_TIMEOUT_WIFI);
  if (!reply) return vex::fail(reply.error().text);
  if (!looks_like_obd_adapter(reply.value())) {
    return vex::fail("Something answered at that address, but it isn't an OBD adapter.");
  }
  OpenedAdapter opened{std::nullopt, adapter_id_from_reply(reply.value())};
  slot = std::move(link);
  return opened;
}

vex::Outcome<OpenedAdapter> open_serial(Adapter::Slot& slot, const std::string& target,
                                        std::optional<std::uint32_t> baud) {
  std::vector<std::uint32_t> rates(BAUD_RATES.begin(), BAUD_RATES.end());
  if (baud) rates = {*baud};
  std::string last;
  for (std::uint32_t rate : rates) {
    auto port = open_serial_port(target, rate);
    if (!port) return vex::fail(port.error());
    AdapterLink link = std::move(port).value();

    auto reply = wake_and_identify(link, IDENTIFY_TIMEOUT_SERIAL);
    if (!reply) {
      last = reply.error().text;
      continue;  // dropping `link` closes the port before the next rate
    }
    if (!looks_like_obd_adapter(reply.value())) {
      last = "Unexpected reply: " + std::string(trim_white_space(reply.value()));
      continue;
    }
    OpenedAdapter opened{rate, adapter_id_from_reply(reply.value())};
    slot = std::move(link);
    return opened;
  }
  return vex::fail(
      "The adapter didn't answer. Check it's plugged into the car's OBD socket and the ignition is on. (" +
      last + ")");
}

}  // namespace

nlohmann::ordered_json to_json(const OpenedAdapter& opened) {
  nlohmann::ordered_json out;
  out["baud"] = opened.baud ? nlohmann::ordered_json(*opened.baud) : nlohmann::ordered_json(nullptr);
  out["ident"] = opened.ident;
  return out;
}

vex::Outcome<std::chrono::milliseconds> check_send_command(std::string_view cmd,
                                                           std::optional<std::uint64_t> timeout_ms) {
  if (cmd.size() > MAX_COMMAND_BYTES) return vex::fail("Invalid adapter command.");
  for (char c : cmd) {
    if (c < 0x20 || c > 0x7E) return vex::fail("Invalid adapter command.");
  }
  std::uint64_t ms = timeout_ms ? std::clamp(*timeout_ms, MIN_SEND_TIMEOUT_MS, MAX_SEND_TIMEOUT_MS)
                                : DEFAULT_SEND_TIMEOUT_MS;
  return std::chrono::milliseconds(ms);
}

vex::Outcome<OpenedAdapter> adapter_open_blocking(Adapter state, const std::string& kind,
                                                  const std::string& target,
                                                  std::optional<std::uint32_t> baud) {
  return state.with_link([&](Adapter::Slot& slot) {
    slot.reset();  // the old port or socket closes, even when this open then fails
    return kind == "wifi" ? open_wifi(slot, target) : open_serial(slot, target, baud);
  });
}

vex::Outcome<std::string> adapter_send_blocking(Adapter state, const std::string& cmd,
                                                std::chrono::milliseconds timeout) {
  return state.with_link([&](Adapter::Slot& slot) -> vex::Outcome<std::string> {
    if (!slot) return vex::fail("Not connected to an adapter.");
    auto reply = adapter_transact(*slot, cmd, timeout);
    if (reply) return std::move(reply.value());
    if (reply.error().kind != LinkErrorKind::TimedOut) slot.reset();
    return vex::fail(reply.error().text);
  });
}

vex::Outcome<vex::Unit> adapter_close_blocking(Adapter state) {
  state.with_link([](Adapter::Slot& slot) { slot.reset(); });
  return vex::Unit{};
}

}  // namespace adapter
