/*
 * Wraps libcurl's URL calls so that a missing handle and a refused part both come back as false or
 * nullopt.
 */
#include "http/url.hpp"

namespace wexo::http {

bool CurlUrl::set(CURLUPart part, const std::string& text, unsigned flags) {
  return handle_ && curl_url_set(handle_, part, text.c_str(), flags) == CURLUE_OK;
}

std::optional<std::string> CurlUrl::get(CURLUPart part, unsigned flags) const {
  char* out = nullptr;
  if (!handle_ || curl_url_get(handle_, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  // Copied before the release, since libcurl allocated this text.
  std::string text(out);
  curl_free(out);
  return text;
}

}  // namespace wexo::http
