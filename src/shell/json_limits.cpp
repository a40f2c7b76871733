// Parsing JSON with a limit on nesting: nlohmann's document builder behind a depth counter.
#include "shell/json_depth.h"

#include <string>

namespace shell {

namespace {

using json = nlohmann::json;

// Forwards every parse event to the document builder, and stops the parse (by answering false)
// at the first object or array deeper than the limit.
class DepthLimitedBuilder {
 public:
  DepthLimitedBuilder(json& root, std::size_t max_depth) : builder_(root, false), max_depth_(max_depth) {}

  bool null() { return builder_.null(); }
  bool boolean(bool value) { return builder_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return builder_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return builder_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return builder_.number_float(value, text);
  }
  bool string(json::string_t& value) { return builder_.string(value); }
  bool binary(json::binary_t& value) { return builder_.binary(value); }
  bool key(json::string_t& value) { return builder_.key(value); }
  bool start_object(std::size_t elements) { return deeper() && builder_.start_object(elements); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t elements) { return deeper() && builder_.start_array(elements); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return builder_.parse_error(position, token, error);
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool deeper() {
    if (++depth_ <= max_depth_) return true;
    too_deep_ = true;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> builder_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

LimitedJson parse_json_with_depth_limit(std::string_view text, std::size_t max_depth) {
  LimitedJson result;
  DepthLimitedBuilder builder(result.value, max_depth);
  const bool parsed = json::sax_parse(text, &builder, json::input_format_t::json, true, false);
  if (builder.too_deep()) {
    result.status = LimitedJson::Status::TooDeep;
  } else if (parsed) {
    result.status = LimitedJson::Status::Ok;
  }
  if (result.status != LimitedJson::Status::Ok) result.value = nullptr;
  return result;
}

}  // namespace shell
