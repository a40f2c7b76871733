// Native side of the command bridge: origin and capability checks, dispatch, pending calls.
#include "shell/bridge.h"

#include <exception>
#include <utility>

#include "shell/access.h"
#include "shell/json_limits.h"
#include "util/utf8.h"

namespace shell {

namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The argument object read from a non-empty body, or the refusal of the body.
struct ParsedArguments {
  nlohmann::json args;
  int status = 0;  // 0 when parsed, else the refusal's HTTP status
  std::string refusal;
};

ParsedArguments parse_arguments(std::string_view body, const std::string& shown) {
  LimitedJson parsed = parse_json_with_limits(body, {MAX_ARGUMENT_DEPTH, MAX_ARGUMENT_VALUES});
  const std::string lead = "The arguments of the command " + shown;
  switch (parsed.status) {
    case LimitedJson::Status::Ok:
      if (!parsed.value.is_object()) return {nullptr, 400, lead + " are not a JSON object."};
      return {std::move(parsed.value), 0, {}};
    case LimitedJson::Status::TooDeep:
      return {nullptr, 400, lead + " are nested more than " + std::to_string(MAX_ARGUMENT_DEPTH) + " levels deep."};
    case LimitedJson::Status::TooMany:
      return {nullptr, 413, lead + " hold more than " + std::to_string(MAX_ARGUMENT_VALUES) + " values."};
    case LimitedJson::Status::Invalid:
      break;
  }
  return {nullptr, 400, lead + " are not valid JSON."};
}

ParsedArguments not_valid_json(const std::string& shown) {
  return {nullptr, 400, "The arguments of the command " + shown + " are not valid JSON."};
}

// The arguments of a long text: the object on the body's first line, and the rest of the body,
// well-formed UTF-8, moved in under `key` (the bytes are not copied).
ParsedArguments parse_long_text(std::string& body, const std::string& key, const std::string& shown) {
  const std::size_t line_end = body.find('\n');
  if (line_end == std::string::npos) return not_valid_json(shown);
  ParsedArguments parsed = parse_arguments(std::string_view(body).substr(0, line_end), shown);
  if (parsed.status != 0) return parsed;
  if (parsed.args.contains(key)) return not_valid_json(shown);
  if (!vex::is_valid_utf8(std::string_view(body).substr(line_end + 1))) return not_valid_json(shown);
  body.erase(0, line_end + 1);
  parsed.args[key] = std::move(body);
  return parsed;
}

// The arguments of a call: a JSON object, or a long text when `text_key` names its key.
ParsedArguments parse_call(std::string& body, const std::optional<std::string>& text_key, const std::string& shown) {
  if (text_key) return parse_long_text(body, *text_key, shown);
  return parse_arguments(body, shown);
}

// The key of a long text from the query "text=<key>" (percent-encoded); none for another query.
std::optional<std::string> text_key_from_query(std::string_view query) {
  constexpr std::string_view kText = "text=";
  if (!query.starts_with(kText)) return std::nullopt;
  return command_from_path("/" + std::string(query.substr(kText.size())));
}

}  // namespace

std::string page_script_with_limits(std::string_view script) {
  std::string out(script);
  const std::pair<std::string_view, std::size_t> limits[] = {
      {"@MAX_ARGUMENT_BYTES@", MAX_ARGUMENT_BYTES},
      {"@LONG_TEXT_ARGUMENT@", LONG_TEXT_ARGUMENT},
  };
  for (const auto& [placeholder, value] : limits) {
    for (auto at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder)) {
      out.replace(at, placeholder.size(), std::to_string(value));
    }
  }
  return out;
}

std::uint64_t PendingCalls::add(std::unique_ptr<PendingRequest> request) {
  std::uint64_t id = next_id_++;
  calls_.emplace(id, std::move(request));
  return id;
}

bool PendingCalls::finish(std::uint64_t id, const Answer& answer) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return false;
  auto request = std::move(it->second);
  calls_.erase(it);
  if (answer.ok) {
    request->finish(200, kJson, answer.body);
  } else {
    request->finish(400, kText, answer.body);
  }
  return true;
}

Bridge::Bridge(const Config& config, CommandHandler handler, App* app, PostToMain post, PostToWorker parse_elsewhere)
    : config_(config),
      handler_(std::move(handler)),
      app_(app),
      post_(std::move(post)),
      parse_elsewhere_(std::move(parse_elsewhere)) {}

void Bridge::handle(const IpcRequest& request, std::unique_ptr<PendingRequest> pending) {
  auto name = command_from_path(request.path);
  std::string shown = name ? in_quotes(*name) : std::string("requested");

  if (request.origin != config_.app_origin || origin_of(request.view_uri) != config_.app_origin) {
    pending->finish(403, kText, "The command " + shown + " is not permitted from this page.");
    return;
  }
  if (!name || !is_permitted(config_.capabilities, request.window_label, request.origin, *name)) {
    pending->finish(403, kText, "The command " + shown + " is not permitted.");
    return;
  }
  if (request.method != "POST") {
    pending->finish(405, kText, "The command " + shown + " must be sent with POST.");
    return;
  }
  std::optional<std::string> text_key;
  if (!request.query.empty()) {
    text_key = text_key_from_query(request.query);
    if (!text_key) {
      ParsedArguments refused = not_valid_json(shown);
      pending->finish(refused.status, kText, refused.refusal);
      return;
    }
  }
  // Bridge and answers live on the main thread, and the bridge outlives every call it hands on,
  // except at the very end of the program: a call still being read or parsed is dropped then, as
  // the calls still pending are.
  std::weak_ptr<PendingCalls> alive = pending_;
  auto waiting = std::make_shared<std::unique_ptr<PendingRequest>>(std::move(pending));
  BodyDone done = [this, alive, name = *name, shown, text_key, waiting](std::optional<std::string> body) {
    if (!alive.lock()) return;
    if (!body) {
      (*waiting)->finish(413, kText, "The arguments of the command " + shown + " are larger than " +
                                         std::to_string(MAX_ARGUMENT_BYTES >> 20) + " MiB.");
      return;
    }
    take_arguments(name, shown, std::move(*body), text_key, std::move(*waiting));
  };
  if (!request.read_body) {
    done(std::string());
    return;
  }
  request.read_body(MAX_ARGUMENT_BYTES, LARGEST_BODY_PARSED_ON_MAIN, std::move(done));
}

void Bridge::take_arguments(const std::string& name, const std::string& shown, std::string body,
                            std::optional<std::string> text_key, std::unique_ptr<PendingRequest> pending) {
  if (body.empty() && !text_key) {
    dispatch(name, shown, nlohmann::json::object(), std::move(pending));
    return;
  }
  if (body.size() <= LARGEST_BODY_PARSED_ON_MAIN || !parse_elsewhere_) {
    ParsedArguments parsed = parse_call(body, text_key, shown);
    std::string().swap(body);  // a large body is not kept beside its parsed form
    if (parsed.status != 0) {
      pending->finish(parsed.status, kText, parsed.refusal);
      return;
    }
    dispatch(name, shown, std::move(parsed.args), std::move(pending));
    return;
  }

  std::weak_ptr<PendingCalls> alive = pending_;
  auto waiting = std::make_shared<std::unique_ptr<PendingRequest>>(std::move(pending));
  parse_elsewhere_([this, alive, post = post_, waiting, name, shown, text_key = std::move(text_key),
                    body = std::move(body)]() mutable {
    auto parsed = std::make_shared<ParsedArguments>(parse_call(body, text_key, shown));
    std::string().swap(body);
    post([this, alive, waiting, name = std::move(name), shown = std::move(shown), parsed] {
      if (!alive.lock()) return;
      if (parsed->status != 0) {
        (*waiting)->finish(parsed->status, kText, parsed->refusal);
        return;
      }
      dispatch(name, shown, std::move(parsed->args), std::move(*waiting));
    });
  });
}

void Bridge::dispatch(const std::string& name, const std::string& shown, nlohmann::json args,
                      std::unique_ptr<PendingRequest> pending) {
  std::uint64_t id = pending_->add(std::move(pending));
  std::weak_ptr<PendingCalls> calls = pending_;
  PostToMain post = post_;
  auto deliver = [calls, id, post](Answer answer) {
    post([calls, id, answer = std::move(answer)] {
      if (auto live = calls.lock()) live->finish(id, answer);
    });
  };
  auto channel = std::make_shared<Reply::Channel>(
      std::move(deliver), "The command " + shown + " ended without an answer.");
  CommandCall call{name, std::move(args), Reply(channel), app_};
  channel.reset();  // the call's Reply is now the only owner

  try {
    if (!handler_ || !handler_(call)) {
      call.reply.reject("The command " + shown + " is unknown.");
    }
  } catch (const std::exception& e) {
    call.reply.reject("The command " + shown + " failed: " + e.what());
  }
}

}  // namespace shell
