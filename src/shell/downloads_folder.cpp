// Downloads folder lookup: the user-dirs.dirs entry, then ~/Downloads, then the home folder.
#include "shell/downloads_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "util/file_read.h"

namespace shell {

namespace {

// A user-dirs file holds a few hundred bytes; a longer one is taken for no file.
constexpr std::size_t LONGEST_USER_DIRS_FILE = 64 * 1024;

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// The folder one line sets for XDG_<name>_DIR, when it does.
std::optional<std::filesystem::path> line_entry(std::string_view line, std::string_view name,
                                                const std::filesystem::path& home) {
  skip_blanks(line);
  if (!take(line, "XDG_") || !take(line, name) || !take(line, "_DIR")) return std::nullopt;
  skip_blanks(line);
  if (!take(line, "=")) return std::nullopt;
  skip_blanks(line);
  if (!take(line, "\"")) return std::nullopt;

  bool relative = line.starts_with("$HOME/") || line.starts_with("$HOME\"");
  if (relative) {
    line.remove_prefix(5);
  } else if (!line.starts_with("/")) {
    return std::nullopt;
  }
  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      closed = true;
      break;
    }
    // As in the shell's double quotes: a backslash quotes only $ ` " and itself.
    if (c == '\\' && i + 1 < line.size() && std::string_view("$`\"\\").find(line[i + 1]) != std::string_view::npos) {
      c = line[++i];
    }
    value.push_back(c);
  }
  if (!closed) return std::nullopt;
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  if (!relative) return std::filesystem::path(value);
  // What follows "$HOME" is appended to it, however many "/" join them.
  std::size_t start = value.find_first_not_of('/');
  if (start == std::string::npos) return home;
  return home / value.substr(start);
}

std::optional<std::filesystem::path> absolute_path(const char* text) {
  if (!text || text[0] != '/') return std::nullopt;
  return std::filesystem::path(text);
}

std::optional<std::filesystem::path> home_from_user_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::nullopt;
  }
  return absolute_path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> user_dirs_entry(std::string_view text, std::string_view name,
                                                     const std::filesystem::path& home) {
  std::optional<std::filesystem::path> folder;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (auto entry = line_entry(line, name, home)) folder = std::move(entry);
  }
  return folder;
}

std::optional<std::filesystem::path> downloads_folder_in(const std::optional<std::filesystem::path>& home,
                                                         const std::filesystem::path& config_home) {
  if (!home) return std::nullopt;
  // A file that cannot be read (missing, a folder, failing on read) counts as no file.
  if (auto text = vex::read_regular_file(config_home / "user-dirs.dirs", LONGEST_USER_DIRS_FILE)) {
    if (auto named = user_dirs_entry(*text, "DOWNLOAD", *home)) return named;
  }
  std::error_code error;
  std::filesystem::path downloads = *home / "Downloads";
  if (std::filesystem::is_directory(downloads, error)) return downloads;
  return home;
}

std::optional<std::filesystem::path> user_home_folder() {
  if (auto home = absolute_path(std::getenv("HOME"))) return home;
  return home_from_user_database();
}

std::optional<std::filesystem::path> find_downloads_folder() {
  auto home = user_home_folder();
  if (!home) return std::nullopt;
  auto config_home = absolute_path(std::getenv("XDG_CONFIG_HOME")).value_or(*home / ".config");
  return downloads_folder_in(home, config_home);
}

}  // namespace shell
