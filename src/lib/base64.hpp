// Base64 with the standard alphabet and padding (RFC 4648 section 4).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wexo::base64 {

std::string encode(std::string_view bytes);

// Strict: standard alphabet, padding required, no white space; nullopt for anything else.
std::optional<std::string> decode(std::string_view text);

}  // namespace wexo::base64
