// The user's Downloads folder, found the way the desktop's `xdg-user-dir DOWNLOAD` finds it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace shell {

// The folder that the last line setting XDG_<name>_DIR in the text of a user-dirs.dirs file
// names. Values have the file's form "$HOME/path", "$HOME" or "/path" in double quotes, where a
// backslash quotes a following $, `, " or backslash as the shell does; trailing "/" are dropped. A line in another form
// (no quotes, an empty or relative value, a missing closing quote) is ignored.
std::optional<std::filesystem::path> user_dirs_entry(std::string_view text, std::string_view name,
                                                     const std::filesystem::path& home);

// XDG_DOWNLOAD_DIR from `config_home`/user-dirs.dirs; else (no such line, or a file that is
// missing, not a regular file, over 64 KiB or failing on read) `home`/Downloads when that is a
// folder; else `home`. The folder is neither checked nor created. Absent without a home folder.
std::optional<std::filesystem::path> downloads_folder_in(const std::optional<std::filesystem::path>& home,
                                                         const std::filesystem::path& config_home);

// The home folder: $HOME when it is an absolute path, else the user database's entry for this
// user; absent when neither gives one.
std::optional<std::filesystem::path> user_home_folder();

// downloads_folder_in for this process: the home folder above, and $XDG_CONFIG_HOME when it is
// an absolute path, else the home folder's ".config".
std::optional<std::filesystem::path> find_downloads_folder();

}  // namespace shell
