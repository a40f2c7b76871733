// Who may call which command: origins of addresses, command names from ipc paths, and the
// capability check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.h"

namespace shell {

// "scheme://host[:port]" of an absolute hierarchical address, scheme and host in lower case;
// empty for an address without an authority (about:, data:, a malformed text).
std::string origin_of(std::string_view url);

// The command name of an ipc path "/<name>": one leading "/" removed and percent escapes
// decoded. Absent for a malformed escape, an empty name, or a name holding "/".
std::optional<std::string> command_from_path(std::string_view path);

// True when one capability grants `command` to window `window` at `origin`.
bool is_permitted(const std::vector<Capability>& capabilities, std::string_view window,
                  std::string_view origin, std::string_view command);

}  // namespace shell
