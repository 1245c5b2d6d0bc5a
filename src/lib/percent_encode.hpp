// Percent-encoding of URL parts: the one byte walk behind the query and path encoders.
#pragma once

#include <string>
#include <string_view>

namespace wexo::percent {

// Keeps ASCII letters, digits and the bytes of `kept_marks`; a space becomes "+" when `space_as_plus`;
// every other byte becomes "%" and two upper-case hex digits.
std::string encode(std::string_view text, std::string_view kept_marks, bool space_as_plus);

}  // namespace wexo::percent
