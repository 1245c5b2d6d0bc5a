// A text as a YAML double-quoted scalar that a strict YAML 1.2 reader (the core's) takes back byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wexo::mihomo_config {

// The scalar with its quotes. Printable characters are written raw; everything else, and the characters some
// readers take as line breaks or a byte-order mark (U+0085, U+2028, U+2029, U+FEFF), as escapes.
// Nothing when the text is not valid UTF-8: no escape could give its bytes back.
std::optional<std::string> double_quoted_scalar(std::string_view text);

}  // namespace wexo::mihomo_config
