// JSON values as text. A string holding invalid UTF-8 is written with U+FFFD for the bad bytes instead of
// throwing, so writing a record or an error never fails on the account service's bytes.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace wexo::json_text {

template <class J>
std::string compact(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

// Two-space indent.
template <class J>
std::string pretty(const J& value) {
  return value.dump(2, ' ', false, J::error_handler_t::replace);
}

}  // namespace wexo::json_text
