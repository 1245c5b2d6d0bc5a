// Digests as text: lower-case hex.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wexo::lib {

// Appends each byte as two lower-case hex digits.
void hex_lower(std::span<const unsigned char> bytes, std::string& out);

// SHA-256 of bytes held in memory, as 64 hex digits; none when OpenSSL cannot compute it.
std::optional<std::string> sha256_hex(std::string_view bytes);

}  // namespace wexo::lib
