// Opens a web address in the user's default browser, https only, through GIO (never a shell).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace wexo::host {

std::expected<void, std::string> open_url(std::string_view url);

}  // namespace wexo::host
