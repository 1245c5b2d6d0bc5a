/*
 * Reduces the input to its trimmed form, or to one fixed error whichever check fails.
 */
#include "nodeapi/account_key.hpp"

#include "lib/unicode.hpp"

namespace wexo::nodeapi {

Result<std::string> validate_account_key(std::string_view text) {
  const auto invalid = [] { return fail("KEY_INVALID", "The account key is empty or invalid"); };
  if (!unicode::is_valid_utf8(text)) return invalid();
  const auto key = unicode::trim(text);
  // Surrounding blanks don't count towards the limit.
  if (key.empty() || key.size() > kMaxAccountKeyBytes || unicode::has_control(key)) return invalid();
  return std::string(key);
}

}  // namespace wexo::nodeapi
