// Manifest reader: a SAX pass over the JSON text so that duplicate top-level members are seen.
#include "bundle/manifest.h"

#include <nlohmann/json.hpp>

namespace bundle {
namespace {

using json = nlohmann::json;

// Receives the parser's events and fills a Manifest; returning false stops the parse.
class ManifestReader : public nlohmann::json_sax<json> {
 public:
  Manifest manifest;

  bool null() override { return value(Kind::Null, nullptr); }
  bool boolean(bool) override { return value(Kind::Other, nullptr); }
  bool number_integer(number_integer_t) override { return value(Kind::Other, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(Kind::Other, nullptr); }
  bool number_float(number_float_t, const string_t&) override { return value(Kind::Other, nullptr); }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& text) override { return value(Kind::String, &text); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (skipping()) return true;
    if (depth_ == 2) {  // a member of "files"
      file_name_ = name;
      return true;
    }
    // A member of the top-level object.
    if (name == "version") member_ = Member::Version;
    else if (name == "min_loader") member_ = Member::MinLoader;
    else if (name == "files") member_ = Member::Files;
    else member_ = Member::Other;
    if (member_ == Member::Other) return true;
    bool& seen = seen_[static_cast<int>(member_)];
    if (seen) return false;  // a second "version", "min_loader" or "files"
    seen = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { Null, String, Other };
  enum class Member { Version, MinLoader, Files, Other };

  bool skipping() const { return skip_depth_ >= 0; }

  // The member (object form) or element (array form) that the next value at depth 1 fills.
  Member current_member() {
    if (!array_form_) return member_;
    switch (element_++) {
      case 0: return Member::Version;
      case 1: return Member::MinLoader;
      case 2: return Member::Files;
      default: return Member::Other;
    }
  }

  bool value(Kind kind, string_t* text) {
    if (skipping()) return true;
    if (depth_ == 0) return false;  // a bare scalar: no manifest
    if (depth_ == 2) {               // a value inside "files"
      if (kind != Kind::String) return false;
      manifest.files[file_name_] = std::move(*text);  // a repeated name keeps the last value
      return true;
    }
    const Member member = current_member();
    switch (member) {
      case Member::Version:
        if (kind != Kind::String) return false;
        manifest.version = std::move(*text);
        return true;
      case Member::MinLoader:
        if (kind == Kind::Null) return true;
        if (kind != Kind::String) return false;
        manifest.min_loader = std::move(*text);
        return true;
      case Member::Files:
        return false;  // must be an object
      case Member::Other:
        return !array_form_;  // any value of an unknown member is read and dropped
    }
    return false;
  }

  bool open(bool is_object) {
    if (skipping()) {
      ++depth_;
      return true;
    }
    if (depth_ == 0) {
      array_form_ = !is_object;
      depth_ = 1;
      return true;
    }
    if (depth_ == 2) return false;  // nested value inside "files"
    const Member member = current_member();
    if (member == Member::Files && is_object) {
      depth_ = 2;
      return true;
    }
    if (member == Member::Other && !array_form_) {
      skip_depth_ = depth_;  // drop this value until its end brings us back here
      ++depth_;
      return true;
    }
    return false;
  }

  bool close() {
    --depth_;
    if (skipping()) {
      if (depth_ == skip_depth_) skip_depth_ = -1;
      return true;
    }
    if (depth_ != 0) return true;  // end of "files"
    if (array_form_) return element_ == 3;
    return seen_[static_cast<int>(Member::Version)] && seen_[static_cast<int>(Member::Files)];
  }

  int depth_ = 0;
  int skip_depth_ = -1;
  bool array_form_ = false;
  int element_ = 0;
  Member member_ = Member::Other;
  bool seen_[3] = {false, false, false};
  std::string file_name_;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<Manifest> parse_manifest(std::string_view bytes) {
  // The first non-space byte must open the value: this also refuses a byte-order mark,
  // which the JSON library would otherwise skip.
  std::size_t first = 0;
  while (first < bytes.size() && is_json_space(bytes[first])) ++first;
  if (first == bytes.size() || (bytes[first] != '{' && bytes[first] != '[')) return std::nullopt;

  ManifestReader reader;
  const bool ok = json::sax_parse(bytes.begin(), bytes.end(), &reader,
                                  nlohmann::detail::input_format_t::json, /*strict=*/true);
  if (!ok) return std::nullopt;
  return std::move(reader.manifest);
}

}  // namespace bundle
