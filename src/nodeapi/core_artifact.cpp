/*
 * Looks a target up in the decoded list and rebuilds its entry from checked, normalised parts; the
 * first failing check decides the error code. The list itself is left unchanged, and each error
 * carries the requested target in its details.
 */
#include "nodeapi/core_artifact.hpp"

#include "http/url.hpp"
#include "lib/ascii.hpp"
#include "lib/unicode.hpp"

namespace wexo::nodeapi {
namespace {

// Accepts lower-case digits only, so callers must fold the case first.
bool is_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Text that is not valid UTF-8 comes back untouched, because trimming works on code points.
std::string trimmed(std::string_view text) {
  return unicode::is_valid_utf8(text) ? std::string(unicode::trim(text)) : std::string(text);
}

}  // namespace

std::optional<std::string> normalize_https_url(std::string_view text) {
  const std::string url = trimmed(text);
  http::CurlUrl u;
  // No flag supplies a default scheme, so a bare host with a path is refused here.
  if (url.empty() || !u.set(CURLUPART_URL, url, CURLU_URLENCODE)) return std::nullopt;
  auto scheme = u.get(CURLUPART_SCHEME);
  auto host = u.get(CURLUPART_HOST);
  if (!scheme || ascii::lower(*scheme) != "https" || !host || host->empty()) return std::nullopt;
  // Host names ignore case; writing the folded host back makes equal URLs serialize alike. An
  // explicit port 443 disappears in the next step.
  if (!u.set(CURLUPART_HOST, ascii::lower(*host))) return std::nullopt;
  return u.get(CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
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
