// The service sends its flags as booleans, numbers or words; this reads any of them without failing.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace wexo::nodeapi {

// true/false as they are; the integer 1; a string that is "1" or "true" after trimming and ASCII case
// folding. Everything else (other numbers, 1.0, null, arrays, objects) is false.
bool lenient_bool_from_value(const json& value);

// The same rule for the next JSON value of a text; the text must still be well-formed JSON.
std::expected<bool, std::string> lenient_bool_from_json(std::string_view text);

}  // namespace wexo::nodeapi
