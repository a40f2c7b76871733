// Benchmark: how long a quick adapter takes to connect, over loopback TCP and over the fake's pty:
// "adapter_open" (the wake and the identification), then the page's start-up commands one after
// another through "adapter_send", as its session sends them. Each connect opens the adapter
// again, as a reconnect after Disconnect does; the median and the slowest of N are printed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "adapter/commands.h"
#include "fake_elm327.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr int CONNECTS = 40;

// The session's start-up: each command with its time-out in milliseconds.
struct Step {
  const char* cmd;
  int ms;
};
constexpr Step START_UP[] = {
    {"ATZ", 3000},  {"ATE0", 1500},  {"ATL0", 1500},  {"ATS1", 1500}, {"ATH1", 1500},
    {"ATAT1", 1500}, {"ATSP0", 1500}, {"ATI", 1500},   {"0100", 15000}, {"ATDPN", 1500},
    {"0100", 6000}, {"0120", 4000},  {"ATRV", 1500},
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
  std::vector<double> open, connect;
};

void print_row(const char* label, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("  %-46s median %7.1f ms   slowest %7.1f ms\n", label, times[times.size() / 2], times.back());
}

// Connects CONNECTS times; false when a connect failed.
bool measure(adapter::Adapter& state, const std::string& kind, const std::string& target,
             std::optional<std::uint32_t> baud, Figures& out) {
  for (int i = 0; i < CONNECTS; ++i) {
    const auto start = Clock::now();
    auto opened = adapter::adapter_open_blocking(state, kind, target, baud);
    if (!opened) {
      std::fprintf(stderr, "%s open failed: %s\n", kind.c_str(), opened.error().c_str());
      return false;
    }
    out.open.push_back(ms_since(start));
    for (const auto& step : START_UP) {
      auto reply = adapter::adapter_send_blocking(state, step.cmd, milliseconds(step.ms));
      if (!reply) {
        std::fprintf(stderr, "%s %s failed: %s\n", kind.c_str(), step.cmd, reply.error().c_str());
        return false;
      }
    }
    out.connect.push_back(ms_since(start));
  }
  return adapter::adapter_close_blocking(state).ok();
}

// Connects over WiFi, over the pty at 38400 and over the pty with the rates probed.
bool run(const char* title, std::vector<std::string> flags) {
  flags.insert(flags.end(), {"--reply", "ATDPN=A6", "--reply", "ATRV=12.6V"});
  testing_fixtures::FakeElm327 fake(flags);
  adapter::Adapter state;
  Figures wifi, serial, probe;
  if (!measure(state, "wifi", fake.tcp(), std::nullopt, wifi)) return false;
  if (!measure(state, "serial", fake.pty(), 38400, serial)) return false;
  if (!measure(state, "serial", fake.pty(), std::nullopt, probe)) return false;
  std::printf("%s, %d connects each\n", title, CONNECTS);
  print_row("WiFi: adapter_open", wifi.open);
  print_row("WiFi: adapter_open and the start-up", wifi.connect);
  print_row("serial at 38400: adapter_open", serial.open);
  print_row("serial at 38400: adapter_open and the start-up", serial.connect);
  print_row("serial, rates probed: adapter_open", probe.open);
  print_row("serial, rates probed: open and the start-up", probe.connect);
  return true;
}

}  // namespace

// How long "adapter_open" takes to fail with its sentence on a device that is not a working adapter.
void failures(const char* title, std::vector<std::string> flags, int tries) {
  testing_fixtures::FakeElm327 fake(flags);
  adapter::Adapter state;
  struct Way {
    const char* label;
    std::string kind, target;
    std::optional<std::uint32_t> baud;
  } ways[] = {{"WiFi", "wifi", fake.tcp(), std::nullopt},
              {"serial at 38400", "serial", fake.pty(), 38400},
              {"serial, rates probed", "serial", fake.pty(), std::nullopt}};
  std::printf("%s, %d opens each\n", title, tries);
  for (const auto& way : ways) {
    std::vector<double> times;
    std::string sentence;
    for (int i = 0; i < tries; ++i) {
      const auto start = Clock::now();
      auto opened = adapter::adapter_open_blocking(state, way.kind, way.target, way.baud);
      times.push_back(ms_since(start));
      sentence.clear();
      for (char c : opened ? std::string("(opened)") : opened.error()) sentence += c == '\r' ? std::string("\\r") : std::string(1, c);
    }
    print_row(way.label, times);
    std::printf("    %s\n", sentence.c_str());
  }
}

int main() {
  failures("a silent port (nothing ever answers)", {"--silent", "*"}, 3);
  failures("a device that is not an adapter (it answers HELLO)", {"--ati", "HELLO", "--reply", "=HELLO"}, 3);
  if (!run("a quick adapter (the fake answering at once)", {})) return 1;
  if (!run("a quick adapter answering every command 20 ms late", {"--delay", "*=20"})) return 1;
  if (!run("an adapter that sends nothing for a bare CR", {"--silent", ""})) return 1;
  return 0;
}
