#include "nodeapi/core_artifact.hpp"

#include <memory>

#include <curl/curl.h>

#include "lib/ascii.hpp"
#include "lib/unicode.hpp"

namespace wexo::nodeapi {
namespace {

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
};

std::optional<std::string> get_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(h, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

bool is_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string trimmed(std::string_view text) {
  return unicode::is_valid_utf8(text) ? std::string(unicode::trim(text)) : std::string(text);
}

}  // namespace

std::optional<std::string> normalize_https_url(std::string_view text) {
  const std::string url = trimmed(text);
  UrlHandle u;
  if (!u.h || url.empty() || curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = get_part(u.h, CURLUPART_SCHEME);
  auto host = get_part(u.h, CURLUPART_HOST);
  if (!scheme || ascii::lower(*scheme) != "https" || !host || host->empty()) return std::nullopt;
  const auto lower_host = ascii::lower(*host);
  if (curl_url_set(u.h, CURLUPART_HOST, lower_host.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return get_part(u.h, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

Result<MihomoCoreArtifact> select_core_artifact(const MihomoCoreResponse& list, std::string_view target) {
  const auto error = [&](const char* code, const char* message) {
    return fail(code, message, json{{"target", target}});
  };
  const auto it = list.cores.find(std::string(target));
  if (it == list.cores.end()) {
    return error("MIHOMO_CORE_TARGET_UNAVAILABLE", "The account service has no mihomo core for this platform");
  }
  const auto& entry = it->second;
  auto url = normalize_https_url(entry.url);
  if (!url) return error("MIHOMO_CORE_URL_INVALID", "The mihomo core download URL is invalid");
  const auto sha256 = ascii::lower(trimmed(entry.sha256));
  if (!is_hex_digest(sha256)) return error("MIHOMO_CORE_SHA256_INVALID", "The mihomo core checksum is invalid");
  if (entry.size && *entry.size == 0) return error("MIHOMO_CORE_SIZE_INVALID", "The mihomo core size is invalid");
  MihomoCoreArtifact out{std::move(*url), sha256, std::nullopt, entry.size};
  if (entry.version) {
    if (auto version = trimmed(*entry.version); !version.empty()) out.version = std::move(version);
  }
  return out;
}

}  // namespace wexo::nodeapi
