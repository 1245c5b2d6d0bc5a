/*
 * Hands out one logger per target name, all writing to a shared standard-error sink set up from
 * the environment. init and target both install the sink on first use under the registry mutex, so
 * a target works without an earlier init. The filter is read once, and a logger's level is fixed
 * when its target is first asked for.
 */
#include "lib/logging.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace wexo::log {
namespace {

struct Filter {
  spdlog::level::level_enum fallback = spdlog::level::info;
  std::map<std::string, spdlog::level::level_enum, std::less<>> by_target;

  spdlog::level::level_enum level_for(std::string_view name) const {
    // The longest configured prefix of the target decides ("wexo_lib" covers "wexo_lib::tray").
    spdlog::level::level_enum best = fallback;
    std::size_t best_len = 0;
    for (const auto& [prefix, level] : by_target) {
      // What follows the prefix must be empty or start with "::", so "wexo_lib" does not cover
      // "wexo_library".
      if (name.starts_with(prefix) && prefix.size() >= best_len &&
          (name.size() == prefix.size() || name.substr(prefix.size()).starts_with("::"))) {
        best = level;
        best_len = prefix.size();
      }
    }
    return best;
  }
};

struct Registry {
  // init and target hold it while they use the members below; install_locked relies on its caller
  // for that.
  std::mutex mutex;
  bool installed = false;
  Filter filter;
  spdlog::sink_ptr sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  static Registry r;
  return r;
}

spdlog::level::level_enum parse_level(std::string_view text, bool& ok) {
  ok = true;
  if (text == "trace") return spdlog::level::trace;
  if (text == "debug") return spdlog::level::debug;
  if (text == "info") return spdlog::level::info;
  if (text == "warn" || text == "warning") return spdlog::level::warn;
  if (text == "error") return spdlog::level::err;
  if (text == "off") return spdlog::level::off;
  // Tells an unknown word apart from a real "info", as both return the same level.
  ok = false;
  return spdlog::level::info;
}

// "debug,wexo_lib::tray=warn" sets the fallback to debug and one target to warn. Items with an
// unknown level are skipped, and a later item for the same target wins. Spaces are not trimmed, so
// " warn" is unknown.
Filter parse_filter(std::string_view spec) {
  Filter filter;
  while (!spec.empty()) {
    const auto comma = spec.find(',');
    std::string_view item = spec.substr(0, comma);
    spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
    bool ok = false;
    if (const auto eq = item.find('='); eq != std::string_view::npos) {
      const auto level = parse_level(item.substr(eq + 1), ok);
      if (ok) filter.by_target[std::string(item.substr(0, eq))] = level;
    } else {
      const auto level = parse_level(item, ok);
      if (ok) filter.fallback = level;
    }
  }
  return filter;
}

void install_locked(Registry& r) {
  if (r.installed) return;
  const char* style = std::getenv("WEXO_LOG_STYLE");
  auto mode = spdlog::color_mode::automatic;
  if (style && std::string_view(style) == "always") mode = spdlog::color_mode::always;
  if (style && std::string_view(style) == "never") mode = spdlog::color_mode::never;
  r.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  // The Z is literal text; it is true only because the formatter is set to UTC.
  r.sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n: %v",
                                                                   spdlog::pattern_time_type::utc));
  const char* spec = std::getenv("WEXO_LOG");
  r.filter = parse_filter(spec ? spec : "info");
  r.installed = true;
}

}  // namespace

void init() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  install_locked(r);
}

// The reference stays valid after the lock is released: the map holds a shared pointer to the
// logger, and entries are not removed or replaced once stored.
spdlog::logger& target(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  install_locked(r);
  if (auto it = r.loggers.find(name); it != r.loggers.end()) return *it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(name), r.sink);
  // Set before the logger enters the map, so no other thread can get it with spdlog's default
  // level.
  logger->set_level(r.filter.level_for(name));
  auto& slot = r.loggers[std::string(name)];
  slot = std::move(logger);
  return *slot;
}

}  // namespace wexo::log
