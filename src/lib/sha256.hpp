// SHA-256 of bytes held in memory, as 64 lowercase hex digits; none when OpenSSL cannot compute it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wexo::lib {

std::optional<std::string> sha256_hex(std::string_view bytes);

}  // namespace wexo::lib
