// The built-in manifest, embedded from app/bundle.json, and the version read from it.
#include "bundle/built_in.h"

#include <nlohmann/json.hpp>

#include "bundle/built_in_manifest_data.h"

namespace bundle {

std::string_view built_in_manifest() { return kBuiltInManifest; }

std::string built_in_version() {
  const auto value = nlohmann::json::parse(built_in_manifest(), nullptr, false);
  if (value.is_object()) {
    const auto it = value.find("version");
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return "0.0.0";
}

}  // namespace bundle
