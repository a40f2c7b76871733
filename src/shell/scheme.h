// Custom URI scheme requests and responses, and serving the built-in page files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/config.h"

namespace shell {

class App;

struct SchemeRequest {
  std::string uri;   // the full address as the web view asked for it
  std::string path;  // the address's path, query excluded, not percent-decoded ("/" at least)
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in order; Content-Type included
  std::string body;
};

// Called on the main thread for every request of the scheme it is registered for.
using SchemeHandler = std::function<SchemeResponse(App&, const SchemeRequest&)>;

// Content type of a page file by its extension (text after the last "."), exact case.
std::string_view content_type_for(std::string_view path);

// The built-in page file at `path` ("/" alone means "/index.html"), decompressed, with the
// configuration's policy and its Content-Type; absent when there is no such file.
std::optional<SchemeResponse> serve_page_file(const Config& config, std::string_view path);

}  // namespace shell
