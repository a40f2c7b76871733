// The command bridge's native side: checks who calls, hands permitted calls to the command
// handler, and keeps each unanswered call until its one answer arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/command.h"
#include "shell/config.h"
#include "shell/reply_channel.h"

namespace shell {

// Largest body of a call taken from a page, in bytes. The largest the app sends is a CSV export,
// carried as a long text (below): 12 hours of the default live readings at about 6 rows a second
// of about 306 bytes make about 83 MB; 128 MiB leaves half as much again to spare.
inline constexpr std::size_t MAX_ARGUMENT_BYTES = 128 * 1024 * 1024;
// A string argument of at least this many characters is carried as a long text: the body is the
// JSON object of the other arguments, a line feed (JSON text holds none of its own), then the
// string's UTF-8 bytes as they are, and the query "text=<key>" names its key. Neither side
// escapes or parses the text, so a CSV of tens of MB crosses at the pace of a copy.
inline constexpr std::size_t LONG_TEXT_ARGUMENT = 64 * 1024;
// Deepest nesting of an argument object; every command's arguments are one level deep.
inline constexpr std::size_t MAX_ARGUMENT_DEPTH = 64;
// Most values in an argument object (the object itself, every value inside it; keys are not
// counted). Every command reads at most four plain values, and the largest argument is one long
// text, so a thousand leaves ample room for keys a command ignores, while a body of millions of
// tiny values (each costing many times its bytes once parsed) is refused as soon as it passes.
inline constexpr std::size_t MAX_ARGUMENT_VALUES = 1000;
// Bodies up to this size are read and parsed on the main thread at once (well under a
// millisecond whatever they hold), so calls that the page makes one after another reach their
// commands in that order. Larger ones (a CSV export, a report) are read off the main thread and
// parsed on a worker of the runtime, and the window goes on answering meanwhile.
inline constexpr std::size_t LARGEST_BODY_PARSED_ON_MAIN = 64 * 1024;

// The injected page script with the bridge's limits filled in (the page refuses a body that is
// certainly too large before sending it, and sends a long string argument as a long text).
std::string page_script_with_limits(std::string_view script);

// Hands a function to the main thread. Must be safe to call from any thread.
using PostToMain = std::function<void(std::function<void()>)>;
// Runs a function on some thread other than the main one (a worker of the runtime).
using PostToWorker = std::function<void(std::function<void()>)>;

// Receives a request's body: its bytes, or nothing when it is longer than the limit asked for.
using BodyDone = std::function<void(std::optional<std::string> body)>;

// One ipc request as the web view delivered it.
struct IpcRequest {
  std::string method;        // "POST" for a call
  std::string path;          // "/<command>", percent-encoded
  std::string query;         // after "?" ("" when none): "text=<key>" for a long text
  std::string origin;        // the request's Origin header ("" when absent)
  std::string view_uri;      // the current address of the web view that sent it
  std::string window_label;  // the label of that view's window ("" when it has none)
  // Reads the JSON argument object, only once the call is checked, and hands it to `done` once,
  // on the main thread; nothing when the body is longer than `max_bytes` (reading stops there).
  // A body of at most `quick_bytes` is handed over before read_body returns; a longer one may be
  // read off the main thread and handed over later.
  std::function<void(std::size_t max_bytes, std::size_t quick_bytes, BodyDone done)> read_body;
};

// The web view's request waiting for its answer; finished exactly once on the main thread.
class PendingRequest {
 public:
  virtual ~PendingRequest() = default;
  virtual void finish(int status, std::string_view content_type, const std::string& body) = 0;
};

// Main-thread map of requests waiting for their answer, keyed by call id.
class PendingCalls {
 public:
  std::uint64_t add(std::unique_ptr<PendingRequest> request);
  // Finishes and forgets call `id`; false when it is not (or no longer) waiting.
  bool finish(std::uint64_t id, const Answer& answer);
  std::size_t size() const { return calls_.size(); }

 private:
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<PendingRequest>> calls_;
};

class Bridge {
 public:
  // Without `parse_elsewhere`, every body is parsed on the main thread.
  Bridge(const Config& config, CommandHandler handler, App* app, PostToMain post,
         PostToWorker parse_elsewhere = nullptr);

  // Main thread. Nothing runs before the origin check: the Origin must be the app origin and
  // the origin of the sending view's current address. Refusals answer 403 with a text; a body
  // over MAX_ARGUMENT_BYTES is refused with 413 before it is parsed, one nested deeper than
  // MAX_ARGUMENT_DEPTH with 400, and one holding more than MAX_ARGUMENT_VALUES values with 413
  // as soon as the parse passes that count. A long text (LONG_TEXT_ARGUMENT) whose query,
  // framing or UTF-8 is malformed, or whose key the object holds already, is refused with 400 as
  // invalid JSON would be; otherwise its bytes become that key's string without a copy. A body
  // over LARGEST_BODY_PARSED_ON_MAIN is read off the main thread and parsed (or checked) on a
  // worker; its call is refused or handed to the command handler on the main thread after.
  void handle(const IpcRequest& request, std::unique_ptr<PendingRequest> pending);

  std::size_t pending_count() const { return pending_->size(); }

 private:
  // Main thread: parses the body of a checked call (on a worker when it is large), then refuses
  // the call or dispatches it.
  void take_arguments(const std::string& name, const std::string& shown, std::string body,
                      std::optional<std::string> text_key, std::unique_ptr<PendingRequest> pending);
  // Main thread: hands a checked call to the command handler, or refuses it when the handler
  // does not know it or throws.
  void dispatch(const std::string& name, const std::string& shown, nlohmann::json args,
                std::unique_ptr<PendingRequest> pending);

  const Config& config_;
  CommandHandler handler_;
  App* app_;
  PostToMain post_;
  PostToWorker parse_elsewhere_;
  std::shared_ptr<PendingCalls> pending_ = std::make_shared<PendingCalls>();
};

}  // namespace shell
