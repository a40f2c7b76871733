// A page bundle's manifest: its version, lowest loader version and file digests, and its reader.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bundle {

struct Manifest {
  std::string version;
  std::optional<std::string> min_loader;  // absent: any loader may run the bundle
  // Relative file name to its digest as written by the server. std::map<std::string> orders
  // by unsigned byte values, i.e. by the names' UTF-8 bytes.
  std::map<std::string, std::string> files;
};

// Reads "manifest.json" bytes in the object or the three-element array form. Absent when the
// bytes are not such a manifest (byte-order mark, trailing text, duplicate top-level member,
// wrong value type, invalid JSON string). Checks neither versions, digests nor file names.
std::optional<Manifest> parse_manifest(std::string_view bytes);

}  // namespace bundle
