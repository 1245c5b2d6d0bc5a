/*
 * Turns the embedded JSON text into the endpoint string: the document is decoded against a
 * one-field record, then trimmed and checked for emptiness. The accessor does this on its first
 * call and keeps the result; a failure there prints the message to stderr and aborts.
 */
#include "constants/api_url.hpp"

#include <cstdio>
#include <cstdlib>

#include "lib/json_strict.hpp"
#include "lib/unicode.hpp"
#include "wexo/api_json.hpp"  // generated: kApiJson, the text of src/config/api.json

namespace wexo::constants {
namespace js = json_strict;
namespace {

struct ApiConfig {
  std::string apiUrl;
};
constexpr js::Field<ApiConfig> kFields[] = {
    {"apiUrl", true, [](const json& v, ApiConfig& c) { return js::read_string(v, c.apiUrl); }},
};
constexpr js::Record<ApiConfig> kRecord{"struct ApiConfig", kFields, 1};

}  // namespace

std::expected<std::string, std::string> endpoint_from_document(std::string_view document) {
  auto config = js::decode_text(kRecord, document);
  if (!config) return std::unexpected("src/config/api.json must contain a valid apiUrl: " + config.error());
  const auto url = unicode::trim(config->apiUrl);
  // An apiUrl of blanks alone decodes as a valid string, so it is caught here, after trimming.
  if (url.empty()) return std::unexpected(std::string("src/config/api.json apiUrl must not be empty"));
  return std::string(url);
}

const std::string& api_url() {
  // A function-local static runs its initializer once, even when several threads make the first
  // call together.
  static const std::string url = [] {
    auto endpoint = endpoint_from_document(generated::kApiJson);
    if (!endpoint) {
      std::fprintf(stderr, "%s\n", endpoint.error().c_str());
      std::abort();
    }
    return std::move(*endpoint);
  }();
  return url;
}

}  // namespace wexo::constants
