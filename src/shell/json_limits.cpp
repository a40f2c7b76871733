// Parsing JSON with limits: nlohmann's document builder behind a depth and a value counter.
#include "shell/json_limits.h"

#include <string>

namespace shell {

namespace {

using json = nlohmann::json;

// Forwards every parse event to the document builder, and stops the parse (by answering false)
// at the first object or array deeper than the limit and at the first value over the count.
class LimitedBuilder {
 public:
  // The document is built straight into `root`; the builder's second argument turns off
  // exceptions, so a syntax error only makes the parse return false.
  LimitedBuilder(json& root, JsonLimits limits) : builder_(root, false), limits_(limits) {}

  bool null() { return counted() && builder_.null(); }
  bool boolean(bool value) { return counted() && builder_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return counted() && builder_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return counted() && builder_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return counted() && builder_.number_float(value, text);
  }
  bool string(json::string_t& value) { return counted() && builder_.string(value); }
  bool binary(json::binary_t& value) { return counted() && builder_.binary(value); }
  // Keys go to the builder uncounted, so an object of n members costs n + 1 values, not 2n + 1.
  bool key(json::string_t& value) { return builder_.key(value); }
  // The count is checked before the depth, so an object past both limits is refused as TooMany.
  bool start_object(std::size_t elements) { return counted() && deeper() && builder_.start_object(elements); }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool start_array(std::size_t elements) { return counted() && deeper() && builder_.start_array(elements); }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return builder_.parse_error(position, token, error);
  }

  LimitedJson::Status refusal() const { return refusal_; }

 private:
  bool deeper() {
    // With a depth limit of 1, "{}" passes, but in {"a":{}} the inner object reaches depth 2 and
    // is refused as TooDeep.
    if (++depth_ <= limits_.max_depth) return true;
    refusal_ = LimitedJson::Status::TooDeep;
    return false;
  }
  bool counted() {
    // With a limit of 1000, the 1000th value still passes and the 1001st stops the parse.
    if (++values_ <= limits_.max_values) return true;
    refusal_ = LimitedJson::Status::TooMany;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> builder_;
  JsonLimits limits_;
  std::size_t depth_ = 0;
  std::size_t values_ = 0;
  LimitedJson::Status refusal_ = LimitedJson::Status::Ok;
};

}  // namespace

LimitedJson parse_json_with_limits(std::string_view text, JsonLimits limits) {
  LimitedJson result;
  LimitedBuilder builder(result.value, limits);
  // Strict mode makes any text after the one value a syntax error; comments are not accepted.
  const bool parsed = json::sax_parse(text, &builder, json::input_format_t::json, true, false);
  // A refusal by the limits also makes the parse return false, so it is checked first to tell it
  // apart from invalid JSON.
  if (builder.refusal() != LimitedJson::Status::Ok) {
    result.status = builder.refusal();
  } else if (parsed) {
    result.status = LimitedJson::Status::Ok;
  }
  // A stopped parse may have left a partial document behind; it is dropped so that only an Ok
  // result carries a value.
  if (result.status != LimitedJson::Status::Ok) result.value = nullptr;
  return result;
}

}  // namespace shell
