// The built-in page files: looked up by path, decompressed, served with the page policy.
#include <algorithm>

#include <brotli/decode.h>

#include "shell/scheme.h"

namespace shell {

namespace {

// Decodes the whole stream in rounds of 64 KiB of output, looping while the decoder reports that
// it needs more room.
std::optional<std::string> decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  auto next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  size_t avail_in = compressed.size();
  BrotliDecoderResult result;
  do {
    uint8_t buffer[64 * 1024];
    uint8_t* next_out = buffer;
    size_t avail_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Only the bytes written in this round are kept: for example, 10 KiB written leaves avail_out
    // at 54 KiB.
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // A truncated input ends as NEEDS_MORE_INPUT and corrupt data ends as ERROR; both give no text.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  // Without a dot, the whole path is compared and served as octet-stream. The comparison is
  // case-sensitive, so ".PNG" gets octet-stream too.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "json") return "application/json";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "woff") return "font/woff";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

std::optional<SchemeResponse> serve_page_file(const Config& config, std::string_view path) {
  // The root serves the index file, and its content type is taken from the rewritten path, so it
  // is HTML.
  if (path == "/") path = "/index.html";
  // The lookup is linear and needs an exact, case-sensitive match of the path with its leading
  // "/".
  auto file = std::find_if(config.page_files.begin(), config.page_files.end(),
                           [&](const EmbeddedFile& f) { return f.path == path; });
  if (file == config.page_files.end()) return std::nullopt;
  auto body = decompress(file->brotli);
  // A file that fails to decompress is answered as if it were absent.
  if (!body) return std::nullopt;
  SchemeResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", std::string(content_type_for(path))},
                      {"Content-Security-Policy", config.csp}};
  response.body = std::move(*body);
  return response;
}

}  // namespace shell
