// A JSON-like value tree written as YAML by yaml-cpp's emitter. Every string value is a double-quoted
// scalar, so text from the account service ("yes", "null", "123", "a: b #c") reads back as that text, and
// its characters are escaped by our own rules (yaml_scalar), so a strict YAML 1.2 reader gets it back byte
// for byte.
#pragma once

#include <string>

#include "lib/error.hpp"

namespace wexo::mihomo_config {

// Maps keep the tree's key order; keys are the program's own and written plain. The error text is the
// emitter's, or names the text that is not valid UTF-8.
std::expected<std::string, std::string> write_yaml(const ordered_json& document);

}  // namespace wexo::mihomo_config
