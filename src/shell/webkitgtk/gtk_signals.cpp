// The signals that end the program as closing its windows does: SIGTERM (a log-out, a shut-down,
// kill), SIGINT (Ctrl-C) and SIGHUP (a closed terminal). Each arrival is noted with its time by
// the handler and taken on the main loop, where SignalCount says what it means: the first closes
// every window as the user would, their pages' close handlers first and in the same bounds; the
// same ending sent again changes nothing; a later, separate signal ends the process at once. A
// signal that was ignored when the program started (nohup) stays ignored, here and in the
// processes it starts. A signal sent to the whole process group reaches WebKit's helper processes
// too, which end at once, and a page whose web process has ended has no close handlers left to
// run: started from a terminal, which sends Ctrl-C to its foreground group, the program runs in a
// group of its own behind a relay.
#include <fcntl.h>
#include <glib-unix.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/webkitgtk/gtk_backend.h"
#include "util/log.h"

namespace shell::webkitgtk {

namespace {

struct ClosingSignal {
  int number;
  const char* name;
};

constexpr ClosingSignal CLOSING_SIGNALS[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// One signal's arrival, as the handler writes it into the pipe (far less than PIPE_BUF, so each
// write is whole).
struct Arrival {
  int number;
  std::int64_t at_us;
};

// The pipe from the handler to the main loop; both ends non-blocking.
int arrivals[2] = {-1, -1};

void note_arrival(int number) {
  const int saved_errno = errno;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // the clock of g_get_monotonic_time
  const Arrival arrival{number, std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000};
  [[maybe_unused]] const ssize_t written = write(arrivals[1], &arrival, sizeof arrival);
  errno = saved_errno;
}

const char* name_of(int number) {
  for (const ClosingSignal& signal : CLOSING_SIGNALS) {
    if (signal.number == number) return signal.name;
  }
  return "a signal";
}

gboolean on_arrivals(gint fd, GIOCondition, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  Arrival arrival{};
  while (read(fd, &arrival, sizeof arrival) == static_cast<ssize_t>(sizeof arrival)) {
    backend->on_closing_signal(arrival.number, name_of(arrival.number), arrival.at_us);
  }
  return G_SOURCE_CONTINUE;
}

// Ends the process as the signal's default action does, so its parent learns what ended it.
[[noreturn]] void end_by_signal(int number) {
  std::fflush(nullptr);
  std::signal(number, SIG_DFL);
  std::raise(number);
  std::_Exit(128 + number);  // not reached: the default action of each of them ends the process
}

}  // namespace

void GtkBackend::watch_closing_signals() {
  if (arrivals[0] < 0 && pipe2(arrivals, O_CLOEXEC | O_NONBLOCK) != 0) {
    vex::log_line("[shell] cannot watch the closing signals: no pipe");
    return;
  }
  signal_source_ = g_unix_fd_add_full(G_PRIORITY_HIGH, arrivals[0], G_IO_IN, on_arrivals, this, nullptr);
  for (const ClosingSignal& signal : CLOSING_SIGNALS) {
    struct sigaction before = {};
    if (sigaction(signal.number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = note_arrival;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    sigaction(signal.number, &action, nullptr);
    watched_signals_.push_back(signal.number);
  }
}

void GtkBackend::stop_watching_closing_signals() {
  for (int number : watched_signals_) std::signal(number, SIG_DFL);
  watched_signals_.clear();
  if (signal_source_ != 0) g_source_remove(signal_source_);
  signal_source_ = 0;
}

void GtkBackend::on_closing_signal(int number, const char* name, std::int64_t at_us) {
  const std::string said = std::string("[shell] ") + name;
  switch (signal_count_.take(number == SIGHUP, at_us)) {
    case SignalMeaning::SameEnding:
      vex::log_line(said + " again: taken as the same ending");
      return;
    case SignalMeaning::Insists:
      vex::log_line(said + ", a second signal: ending at once");
      end_by_signal(number);
    case SignalMeaning::StartsClose:
      break;
  }
  vex::log_line(said + ": closing the windows as the user would");
  if (windows_.empty()) {
    quit(0);
    return;
  }
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  for (const std::string& label : labels) {
    if (GtkAppWindow* window = app_window(label)) window->close_as_user();
  }
}

void GtkBackend::close_called_off() { signal_count_.close_called_off(); }

}  // namespace shell::webkitgtk
