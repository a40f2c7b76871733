// The built-in bundle's manifest text (app/bundle.json, embedded at build time) and its version.
#pragma once

#include <string>
#include <string_view>

namespace bundle {

// The exact bytes of app/bundle.json.
std::string_view built_in_manifest();

// The "version" string of the built-in manifest; "0.0.0" when it cannot be read.
std::string built_in_version();

}  // namespace bundle
