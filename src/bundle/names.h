// Which relative file names may be written into and served from a bundle folder.
#pragma once

#include <string_view>

namespace bundle {

// False for an empty name, a leading "/", any "..", the two names "manifest.json" and
// "manifest.sig", or any character outside ASCII letters, digits, ".", "_", "-" and "/".
bool is_safe_file_name(std::string_view name);

}  // namespace bundle
