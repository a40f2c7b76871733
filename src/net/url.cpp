// Reads the origin of an address with libcurl's own URL parser, so the policy and the
// transfer agree on what the address means.
#include "net/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace net {

namespace {

// Lets std::unique_ptr release the CURLU handle with curl_url_cleanup, so every early return in
// origin_of frees it.
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Copies one component out of the parsed address; absent when libcurl reports an error or hands
// back no text. The libcurl string is released with curl_free once it has been copied.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<Origin> origin_of(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return std::nullopt;
  const std::string text(url);
  // With no flags, libcurl rejects text that has no scheme, so only absolute addresses get past
  // this point.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(handle.get(), CURLUPART_SCHEME, 0);
  auto host = part(handle.get(), CURLUPART_HOST, 0);
  auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  Origin origin{lower(*scheme), lower(*host), 0};
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  try {
    // std::stoul throws on text that is not a number or is out of range; the catch turns either
    // case into an absent origin.
    origin.port = static_cast<unsigned>(std::stoul(*port));
  } catch (...) {
    return std::nullopt;
  }
  return origin;
}

bool is_loopback_host(const Origin& origin) {
  // Only these two exact texts match. origin_of has already lowered the host, so "LOCALHOST"
  // counts as well.
  return origin.host == "127.0.0.1" || origin.host == "localhost";
}

}  // namespace net
