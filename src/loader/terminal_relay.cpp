// The relay between a terminal's job and the loader in a process group of its own. A terminal
// sends Ctrl-C (SIGINT) and Ctrl-\ (SIGQUIT) to every process of its foreground group, and a
// shell passes a hang-up (SIGHUP) or `kill %1` (SIGTERM) to the whole job, in the foreground or
// not. WebKit's helper processes would get them too and end at once, taking the page and whatever
// it has not saved with them; the relay gets them in their place. A signal ignored at the start
// (a hang-up under nohup) is ignored by the relay and the loader, and the helpers, which GLib
// starts with every signal at its default, are out of its reach.
#include "loader/terminal_relay.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace loader {

namespace {

// Passed on to the loader's process alone, its helpers left to its close: the loader closes its
// windows on SIGINT, SIGTERM and SIGHUP; SIGQUIT ends it by its default action, as Ctrl-\ means.
constexpr int PASSED_ON[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// Names, in the loader's environment, its end of a pipe whose other end only the relay holds.
constexpr std::string_view RELAY_PIPE_ENV = "VEXMORA_RELAY_PIPE";

// The loader's process id, for the relay's signal handler (set before it is installed).
pid_t relayed_loader = 0;

void pass_on(int number) { kill(relayed_loader, number); }

// Whether this process runs under a controlling terminal, whatever its standard streams are
// (`nohup`, `</dev/null >log 2>&1`): then the terminal and its shell signal the process group.
bool under_terminal() {
  const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (terminal < 0) return false;
  close(terminal);
  return true;
}

// A signal ignored when the program started (a hang-up under nohup) stays so in the relay and in
// the loader, which inherits it; the loader's helpers, in the loader's group, never get it.
bool ignored_at_start(int number) {
  struct sigaction now = {};
  return sigaction(number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

// Ends the relay as the loader ended: with its exit code, or by the signal that ended it, so
// that the shell sees the same.
[[noreturn]] void end_as(int status) {
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  const int number = WTERMSIG(status);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // a core dump is the loader's, not the relay's
  std::signal(number, SIG_DFL);
  kill(getpid(), number);
  _exit(128 + number);  // not reached for a signal whose default action ends the process
}

// The relay's whole life: passes signals on while it waits for the loader, then ends as it did.
[[noreturn]] void relay(pid_t loader) {
  relayed_loader = loader;
  struct sigaction action = {};
  action.sa_handler = pass_on;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigset_t passed_on;
  sigemptyset(&passed_on);
  for (int number : PASSED_ON) {
    if (ignored_at_start(number)) continue;
    sigaction(number, &action, nullptr);
    sigaddset(&passed_on, number);
  }
  sigprocmask(SIG_UNBLOCK, &passed_on, nullptr);
  int status = 0;
  while (waitpid(loader, &status, 0) != loader) {
    if (errno != EINTR) _exit(101);
  }
  end_as(status);
}

// In the loader behind a relay: the relay's end, even by SIGKILL, closes the loader as SIGTERM
// does. The end of the pipe is one event, however many threads the relay had; a parent-death
// signal would come once for each of them.
void watch_relay(std::string_view pipe_fd) {
  int fd = -1;
  const char* last = pipe_fd.data() + pipe_fd.size();
  const auto [end, error] = std::from_chars(pipe_fd.data(), last, fd);
  unsetenv(RELAY_PIPE_ENV.data());
  if (error != std::errc() || end != last || fd <= STDERR_FILENO) return;
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return;  // not for the processes the loader starts
  std::thread([fd] {
    char byte;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    kill(getpid(), SIGTERM);
  }).detach();
}

}  // namespace

void start_terminal_relay(char** argv) {
  if (const char* pipe_fd = std::getenv(RELAY_PIPE_ENV.data())) {
    watch_relay(pipe_fd);
    return;
  }
  if (!under_terminal()) return;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return;  // no relay: the loader runs as it is
  // Everything the child needs, made before the fork: it may only make system calls after it.
  const std::string prefix = std::string(RELAY_PIPE_ENV) + "=";
  std::string pipe_entry = prefix + std::to_string(pipe_ends[0]);
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string_view(*entry).starts_with(prefix)) env.push_back(*entry);
  }
  env.push_back(pipe_entry.data());
  env.push_back(nullptr);
  // This executable by its path, so that the loader keeps its process name.
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) < 0) self[0] = '\0';
  // Held back until the relay's handlers are in place and, in the child, until it starts the
  // loader. (A thread the libraries started may take one in that instant: its default action
  // ends the relay, and so the loader, as it would have ended the program.)
  sigset_t passed_on;
  sigemptyset(&passed_on);
  for (int number : PASSED_ON) sigaddset(&passed_on, number);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &passed_on, &before);
  std::signal(SIGCHLD, SIG_DFL);  // ignored, it would leave the relay no exit status to wait for
  const pid_t child = fork();
  if (child < 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return;
  }
  if (child > 0) {
    close(pipe_ends[0]);
    setpgid(child, child);  // as the child does: the group exists before either goes on
    relay(child);
  }
  setpgid(0, 0);
  fcntl(pipe_ends[0], F_SETFD, 0);  // kept by the loader; the relay's end closes at the exec
  // Out of the terminal's foreground: a read of it fails rather than stopping the process, and a
  // write goes out even when the terminal has `tostop`.
  std::signal(SIGTTIN, SIG_IGN);
  std::signal(SIGTTOU, SIG_IGN);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  // The libraries' constructors have started threads of their own that a fork leaves behind, so
  // the loader starts afresh; in its own group it is not the terminal's foreground.
  if (self[0]) execve(self, argv, env.data());
  execve("/proc/self/exe", argv, env.data());  // the file at that path has been replaced since
  constexpr char failed[] = "error while running Tarrowind Diagnostics: cannot start the loader again\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, failed, sizeof failed - 1);
  _exit(101);
}

}  // namespace loader
