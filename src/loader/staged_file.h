// A new file of a folder that gets its name only once it is complete: written unnamed, or under
// a hidden name where the file system has no unnamed files, then named in one step.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/unique_fd.h"

namespace loader {

// Where the bytes stay until the file is named.
enum class Staging {
  Unnamed,  // an unnamed file of the folder (O_TMPFILE); Hidden where the file system refuses it
  Hidden,   // ".<hint>.XXXXXX.part" in the folder, locked while it is written
};

class StagedFile {
 public:
  explicit StagedFile(Staging staging = Staging::Unnamed) : staging_(staging) {}
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // Closes the file; a hidden one that was not named is removed.
  ~StagedFile();

  // Opens the file in `folder`; `hint` goes into a hidden name. 0, or the errno of the failure.
  int create(const std::filesystem::path& folder, std::string_view hint);
  // Writes every byte and flushes them to the disk. 0, or the errno of the failure.
  int write(std::string_view bytes);
  // Gives the file the name `path` (in the same folder) unless something has that name already:
  // 0, EEXIST when the name is taken (nothing changes then), or another errno.
  int name(const std::filesystem::path& path);

 private:
  int create_hidden(const std::filesystem::path& folder, std::string_view hint);

  Staging staging_;
  vex::UniqueFd fd_;
  std::filesystem::path hidden_;  // the hidden name while it is in use
};

// Removes from `folder` the hidden files of writes that were cut short (the process ended while
// it wrote): regular files named ".<hint>.XXXXXX.part" whose hint passes `is_hint` and that no
// running write holds. Anything else is left as it is.
void remove_cut_short_files(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& is_hint);

}  // namespace loader
