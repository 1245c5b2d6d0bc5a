// A JSON-like value tree written as YAML by yaml-cpp's emitter. Every string value is a double-quoted
// scalar, so text from the account service ("yes", "null", "123", "a: b #c") reads back as that text.
#pragma once

#include <string>

#include "lib/error.hpp"

namespace wexo::mihomo_config {

// Maps keep the tree's key order. The error text is the emitter's.
std::expected<std::string, std::string> write_yaml(const ordered_json& document);

}  // namespace wexo::mihomo_config
