/*
 * Answers the web view's requests for the program's own scheme from the Brotli-compressed assets
 * held by the application context. Registration computes the security policy once and stores it
 * beside the context pointer; serve then runs for each request. It checks the origin, looks up the
 * path, unpacks the asset into memory and replies with the content type and the policy header. A
 * request that fails on the way is finished with an error, so it is not left pending.
 */
#include "host/asset_scheme.hpp"

#include <string>
#include <string_view>

#include <brotli/decode.h>
#include <libsoup/soup.h>

#include "lib/logging.hpp"

namespace wexo::host {
namespace {

// Lives as long as the scheme's registration; the context is borrowed, the policy is an own copy.
struct SchemeData {
  const app_config::AppContext* context;
  std::string policy;
};

// Goes by the end of the path and is case-sensitive: "/a.png" gives image/png, "/a.PNG" the
// generic binary type.
std::string_view mime_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},      {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},        {".svg", "image/svg+xml"},  {".png", "image/png"},
      {".json", "application/json"}, {".woff2", "font/woff2"}, {".ico", "image/x-icon"},
      {".webp", "image/webp"},     {".txt", "text/plain"},
  };
  for (const auto& [ext, type] : kTypes) {
    if (path.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

void fail_request(WebKitURISchemeRequest* request, const std::string& why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  // WebKit does not take over the error, so it is freed here.
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& data = *static_cast<const SchemeData*>(user_data);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  // One origin only: other hosts of the scheme serve nothing.
  const std::string_view origin = app_config::kPageOrigin;
  if (!uri.starts_with(origin) || (uri.size() > origin.size() && uri[origin.size()] != '/')) {
    fail_request(request, "Not found");
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";

  const auto* asset = data.context->assets.find(path);
  if (!asset) {
    log::debug("wexo_lib::host", "[assets] No asset {}", path);
    fail_request(request, "Not found");
    return;
  }
  // g_malloc(0) returns null, so an empty asset still gets one byte as a valid output buffer.
  auto* bytes = static_cast<guint8*>(g_malloc(asset->size ? asset->size : 1));
  std::size_t size = asset->size;
  // size goes in as the buffer's capacity and comes out as the number of bytes written. A result
  // shorter than the recorded size is refused as well.
  if (BrotliDecoderDecompress(asset->brotli.size(), asset->brotli.data(), &size, bytes) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset->size) {
    g_free(bytes);
    log::error("wexo_lib::host", "[assets] Corrupt asset {}", path);
    fail_request(request, "Corrupt asset");
    return;
  }
  // Takes over the buffer and later releases it with g_free, which is why it came from g_malloc.
  GBytes* body = g_bytes_new_take(bytes, size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, std::string(mime_type(path)).c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", data.policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response holds the stream and the stream holds the bytes, so dropping these references
  // does not cut off the body still being read.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const app_config::AppContext& context) {
  auto* data = new SchemeData{&context, context.content_security_policy()};
  const std::string scheme(app_config::kPageScheme);
  // WebKit keeps data for the handler and calls the deleter when it lets go of it.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve, data,
                                         [](gpointer p) { delete static_cast<SchemeData*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace wexo::host
