// "save_text": saves a text file of the page's directly inside the user's Downloads folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "loader/commands/runner.h"
#include "loader/staged_file.h"
#include "util/outcome.h"

namespace loader {

inline constexpr const char* INVALID_FILE_NAME = "Invalid file name.";
inline constexpr const char* UNKNOWN_PATH = "unknown path";
inline constexpr std::size_t LONGEST_SAVE_NAME = 119;  // bytes
// Highest number a taken name gets. Saved names carry a minute, a VIN or a millisecond time, so
// one name repeats only when the same thing is saved again; 999 copies is far beyond that, and
// it bounds a save to 999 attempts however full the folder is.
inline constexpr unsigned MAX_SAVE_NUMBER = 999;
inline constexpr const char* TOO_MANY_COPIES =
    "There are too many files of this name in Downloads already. Move or delete some, then try again.";

// 1 to 119 bytes of ASCII letters, digits, blank, ".", "_" and "-", ending ".csv", ".txt" or
// ".json" in this letter case. No path separator can pass.
bool is_valid_save_name(std::string_view name);

// Candidate `n` for a valid name: the name itself for 1, else "stem (n).ext" with the name split
// at its last ".".
std::string numbered_name(std::string_view name, unsigned long long n);

// Writes `contents` byte for byte into a new file of `folder` (absent: "unknown path"; never
// created) under the first free candidate name, and gives the file's full path (anything in it
// that is not valid UTF-8 shows as U+FFFD). The file is written unnamed (or hidden, as
// `staging` says) and flushed to the disk, and only then named, so a save cut short leaves
// nothing under a candidate name; hidden files of earlier saves cut short are removed first.
// Naming is exclusive, so a name that exists in any form (a folder or a dangling link too) or
// that another save takes at the same moment moves on to the next number, up to MAX_SAVE_NUMBER
// (then TOO_MANY_COPIES). A failed save leaves no file. System failures read
// "<message> (os error <errno>)".
vex::Outcome<std::string> save_text_in(const std::optional<std::filesystem::path>& folder,
                                       std::string_view name, std::string_view contents,
                                       Staging staging = Staging::Unnamed);

// `name` text, `contents` text; the save is the blocking work. Answers the full path. The
// contents are moved out of `args` into the work, so the file's bytes are held once.
vex::Outcome<BlockingWork> save_text(nlohmann::json& args, shell::App& app);

}  // namespace loader
