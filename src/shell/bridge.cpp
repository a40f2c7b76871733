// Native side of the command bridge: origin and capability checks, dispatch, pending calls.
#include "shell/bridge.h"

#include <exception>
#include <utility>

#include "shell/access.h"
#include "shell/json_depth.h"

namespace shell {

namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

std::string page_script_with_limits(std::string_view script) {
  static constexpr std::string_view kPlaceholder = "@MAX_ARGUMENT_BYTES@";
  std::string out(script);
  for (auto at = out.find(kPlaceholder); at != std::string::npos; at = out.find(kPlaceholder)) {
    out.replace(at, kPlaceholder.size(), std::to_string(MAX_ARGUMENT_BYTES));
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

Bridge::Bridge(const Config& config, CommandHandler handler, App* app, PostToMain post)
    : config_(config), handler_(std::move(handler)), app_(app), post_(std::move(post)) {}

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
  nlohmann::json args = nlohmann::json::object();
  std::optional<std::string> body = request.read_body ? request.read_body(MAX_ARGUMENT_BYTES) : std::string();
  if (!body) {
    pending->finish(413, kText, "The arguments of the command " + shown + " are larger than " +
                                    std::to_string(MAX_ARGUMENT_BYTES >> 20) + " MiB.");
    return;
  }
  if (!body->empty()) {
    LimitedJson parsed = parse_json_with_depth_limit(*body, MAX_ARGUMENT_DEPTH);
    body.reset();  // a large body is not kept beside its parsed form
    if (parsed.status == LimitedJson::Status::TooDeep) {
      pending->finish(400, kText, "The arguments of the command " + shown + " are nested more than " +
                                      std::to_string(MAX_ARGUMENT_DEPTH) + " levels deep.");
      return;
    }
    if (parsed.status != LimitedJson::Status::Ok) {
      pending->finish(400, kText, "The arguments of the command " + shown + " are not valid JSON.");
      return;
    }
    args = std::move(parsed.value);
    if (!args.is_object()) {
      pending->finish(400, kText, "The arguments of the command " + shown + " are not a JSON object.");
      return;
    }
  }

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
  CommandCall call{*name, std::move(args), Reply(channel), app_};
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
