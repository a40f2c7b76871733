// The signals that end the program as closing its windows does: SIGTERM (a log-out, a shut-down,
// kill), SIGINT (Ctrl-C) and SIGHUP (a closed terminal). They come on the main loop; the first
// closes every window as the user would, their pages' close handlers first and in the same
// bounds; one more ends the process at once. A signal sent to the whole process group reaches
// WebKit's helper processes too, which end at once, and a page whose web process has ended has no
// close handlers left to run: started from a terminal, which sends Ctrl-C to its foreground
// group, the program runs in a group of its own behind a relay.
#include <glib-unix.h>

#include <csignal>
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

struct SignalWatch {
  GtkBackend* backend;
  const ClosingSignal* signal;
};

gboolean on_signal(gpointer data) {
  auto* watch = static_cast<SignalWatch*>(data);
  watch->backend->on_closing_signal(watch->signal->number, watch->signal->name);
  return G_SOURCE_CONTINUE;
}

void free_watch(gpointer data) { delete static_cast<SignalWatch*>(data); }

// Ends the process as the signal's default action does, so its parent learns what ended it.
[[noreturn]] void end_by_signal(int number) {
  std::fflush(nullptr);
  std::signal(number, SIG_DFL);
  std::raise(number);
  std::_Exit(128 + number);  // not reached: the default action of each of them ends the process
}

}  // namespace

void GtkBackend::watch_closing_signals() {
  for (const ClosingSignal& signal : CLOSING_SIGNALS) {
    signal_sources_.push_back(
        g_unix_signal_add_full(G_PRIORITY_HIGH, signal.number, on_signal, new SignalWatch{this, &signal}, free_watch));
  }
}

void GtkBackend::on_closing_signal(int number, const char* name) {
  if (closing_by_signal_) {
    vex::log_line(std::string("[shell] ") + name + ", a second signal: ending at once");
    end_by_signal(number);
  }
  closing_by_signal_ = true;
  vex::log_line(std::string("[shell] ") + name + ": closing the windows as the user would");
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

}  // namespace shell::webkitgtk
