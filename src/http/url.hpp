// libcurl's URL parser behind one owning handle, for the places that read parts of a URL.
#pragma once

#include <optional>
#include <string>

#include <curl/curl.h>

namespace wexo::http {

class CurlUrl {
 public:
  CurlUrl() : handle_(curl_url()) {}
  ~CurlUrl() { curl_url_cleanup(handle_); }
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;

  // False when the handle could not be made or libcurl refuses the text.
  bool set(CURLUPart part, const std::string& text, unsigned flags = 0);
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const;

 private:
  CURLU* handle_;
};

}  // namespace wexo::http
