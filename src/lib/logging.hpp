// Log records to standard error: UTC time to the millisecond, level, target, message.
// WEXO_LOG sets the filter ("info", "debug", "wexo_lib::tray=debug,warn", "off"); WEXO_LOG_STYLE the colour
// (always / never / auto). Secrets never go into a record.
#pragma once

#include <string_view>

#include <spdlog/spdlog.h>

namespace wexo::log {

// Installs the logger from the environment; calling it again changes nothing.
void init();

// The logger of one target ("wexo_lib", "wexo_lib::commands", ...).
spdlog::logger& target(std::string_view name);

template <class... Args>
void warn(std::string_view tgt, spdlog::format_string_t<Args...> fmt, Args&&... args) {
  target(tgt).warn(fmt, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view tgt, spdlog::format_string_t<Args...> fmt, Args&&... args) {
  target(tgt).info(fmt, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view tgt, spdlog::format_string_t<Args...> fmt, Args&&... args) {
  target(tgt).debug(fmt, std::forward<Args>(args)...);
}
template <class... Args>
void error(std::string_view tgt, spdlog::format_string_t<Args...> fmt, Args&&... args) {
  target(tgt).error(fmt, std::forward<Args>(args)...);
}

}  // namespace wexo::log
