/*
 * Decides whether a text is an https address with a host, by checking the scheme, then every code
 * point, then cutting the host out of the authority.
 */
#include "commands/account/web_links.hpp"

#include "lib/ascii.hpp"
#include "lib/unicode.hpp"

namespace wexo::commands::account {

bool is_https_url(std::string_view text) {
  if (!unicode::is_valid_utf8(text)) return false;
  const auto url = unicode::trim(text);
  constexpr std::string_view kScheme = "https://";
  if (!ascii::iequals(url.substr(0, kScheme.size()), kScheme)) return false;
  for (std::size_t pos = 0; pos < url.size();) {
    const auto cp = unicode::next_code_point(url, pos);
    // Browsers read a backslash in an https address as a slash, so the host found below could
    // differ from the one opened.
    if (!cp || unicode::is_control(*cp) || unicode::is_white_space(*cp) || *cp == '\\') return false;
  }
  auto authority = url.substr(kScheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    // An IPv6 literal contains colons, so it ends at its bracket instead: "[::1]:443" gives
    // "[::1]".
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return !host.empty();
}

}  // namespace wexo::commands::account
