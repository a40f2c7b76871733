// "api_request": reads and checks the arguments, then hands the request to the blocking pool.
#include "loader/commands/api_request.h"

#include "loader/account/api_request.h"
#include "loader/args.h"
#include "shell/app.h"

namespace loader {

vex::Outcome<BlockingWork> api_request(const nlohmann::json& args, shell::App&) {
  // The arguments are read in order (method, path, token, body), and the first refusal is
  // returned.
  Args read(args, "api_request");
  auto method = read.text("method");
  if (!method) return vex::fail(method.error());
  auto path = read.text("path");
  if (!path) return vex::fail(path.error());
  auto token = read.optional_text("token");
  if (!token) return vex::fail(token.error());
  auto body = read.optional_text("body");
  if (!body) return vex::fail(body.error());

  // path, token and body are moved out of their outcomes because check_api_request takes them by
  // value; a request that fails the checks never reaches the blocking pool.
  auto request = check_api_request(method.value(), std::move(path).value(), std::move(token).value(),
                                   std::move(body).value());
  if (!request) return vex::fail(request.error());

  return BlockingWork([request = std::move(request).value()]() -> CommandResult {
    // api_base() is read when the work runs, not when it is built. Any HTTP status becomes the
    // result, and only a missing response is an error.
    auto response = api_request_blocking(request, api_base());
    if (!response) return vex::fail(response.error());
    return to_json(response.value());
  });
}

}  // namespace loader
