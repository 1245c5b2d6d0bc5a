// Field readers shared by the account service's records (beside the generic ones of json_strict).
#pragma once

#include <string>
#include <vector>

#include "lib/error.hpp"

namespace wexo::nodeapi {

// An array of strings only; null and other kinds are refused.
std::string read_string_list(const json& value, std::vector<std::string>& out);

}  // namespace wexo::nodeapi
