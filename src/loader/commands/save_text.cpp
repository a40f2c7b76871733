// "save_text": the file-name rule, the numbered candidates, and a file that is written first and
// named after, under the first free candidate.
#include "loader/commands/save_text.h"

#include <glib.h>
#include <string.h>

#include <cerrno>

#include "loader/args.h"
#include "shell/app.h"

namespace loader {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '.' || c == '_' || c == '-';
}

vex::Error os_error(int number) {
  char buffer[256];
  std::string text = strerror_r(number, buffer, sizeof buffer);  // GNU form: returns the text
  return vex::fail(text + " (os error " + std::to_string(number) + ")");
}

// Bytes of a path as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text = valid;
  g_free(valid);
  return text;
}

}  // namespace

bool is_valid_save_name(std::string_view name) {
  if (name.empty() || name.size() > LONGEST_SAVE_NAME) return false;
  for (char c : name) {
    if (!is_name_char(c)) return false;
  }
  return name.ends_with(".csv") || name.ends_with(".txt") ||
         (name.size() > 4 && name.ends_with(".json"));
}

std::string numbered_name(std::string_view name, unsigned long long n) {
  if (n <= 1) return std::string(name);
  std::size_t dot = name.rfind('.');
  std::string_view stem = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  std::string candidate(stem);
  candidate.append(" (").append(std::to_string(n)).append(").").append(extension);
  return candidate;
}

vex::Outcome<std::string> save_text_in(const std::optional<std::filesystem::path>& folder,
                                       std::string_view name, std::string_view contents, Staging staging) {
  if (!is_valid_save_name(name)) return vex::fail(INVALID_FILE_NAME);
  if (!folder) return vex::fail(UNKNOWN_PATH);
  remove_cut_short_files(*folder, is_valid_save_name);

  StagedFile file(staging);
  if (int failure = file.create(*folder, name)) return os_error(failure);
  if (int failure = file.write(contents)) return os_error(failure);
  for (unsigned n = 1; n <= MAX_SAVE_NUMBER; ++n) {
    std::filesystem::path path = *folder / numbered_name(name, n);
    // Naming fails with EEXIST for anything of that name, a link (dangling or not) included, so
    // the test for a free name and the naming are one step.
    int failure = file.name(path);
    if (failure == EEXIST) continue;
    if (failure != 0) return os_error(failure);
    return display_path(path);
  }
  return vex::fail(TOO_MANY_COPIES);
}

vex::Outcome<BlockingWork> save_text(nlohmann::json& args, shell::App& app) {
  Args reader(args, "save_text");
  auto name = reader.text("name");
  if (!name) return vex::fail(name.error());
  auto found = args.is_object() ? args.find("contents") : args.end();
  if (found == args.end() || !found->is_string()) return vex::fail(reader.text("contents").error());
  std::string contents = std::move(found->get_ref<std::string&>());
  return BlockingWork(
      [&app, name = std::move(name).value(), contents = std::move(contents)]() -> CommandResult {
        auto path = save_text_in(app.downloads_dir(), name, contents);
        if (!path) return vex::fail(path.error());
        return nlohmann::ordered_json(path.value());
      });
}

}  // namespace loader
