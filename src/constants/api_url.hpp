// The account service endpoint, compiled in from src/config/api.json.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace wexo::constants {

// The trimmed `apiUrl`, decoded once. A document that does not hold a usable URL is a defect of the build
// and stops the program.
const std::string& api_url();

// Decodes an ApiConfig document into the endpoint text, or the fatal message.
std::expected<std::string, std::string> endpoint_from_document(std::string_view document);

}  // namespace wexo::constants
