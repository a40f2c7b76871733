// The file-name rule for names listed in a manifest.
#include "bundle/names.h"

#include <algorithm>

namespace bundle {

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name == "manifest.json" || name == "manifest.sig") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-' || c == '/';
  });
}

}  // namespace bundle
