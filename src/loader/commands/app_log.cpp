// "app_log": the page's log line, cut to 500 code points, written under the shared log lock.
#include "loader/commands/app_log.h"

#include "loader/args.h"
#include "util/log.h"

namespace loader {

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a code point.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::string app_log_line(std::string_view msg) {
  std::string line = "[app] ";
  line.append(first_code_points(msg, APP_LOG_CUT));
  return line;
}

CommandResult app_log(const nlohmann::json& args, shell::App&) {
  auto msg = Args(args, "app_log").text("msg");
  if (!msg) return vex::fail(msg.error());
  // One write under the lock every loader log line takes; a failed write is dropped.
  vex::log_line(app_log_line(msg.value()));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace loader
