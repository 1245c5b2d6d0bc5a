// Records kept as one pretty JSON file each in the per-user application-data folder.
// A record type brings `static std::expected<T, std::string> from_json(std::string_view)` and
// `std::string write_json_pretty() const`.
#pragma once

#include <concepts>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"

namespace wexo::store {

inline constexpr std::string_view kSettingsFile = "settings.json";
inline constexpr std::string_view kConfigFile = "config.json";
inline constexpr std::string_view kAccountCacheFile = "account-cache.json";

Result<std::filesystem::path> app_data_file_path(lib::AppHandle& app, std::string_view file_name);

AppError io_error(std::string code, std::string message, const std::filesystem::path& path, std::string reason);
AppError json_error(std::string code, std::string message, const std::filesystem::path& path, std::string reason);

// The file's text; nullopt when it does not exist.
Result<std::optional<std::string>> read_text(lib::AppHandle& app, std::string_view file_name,
                                             std::filesystem::path* resolved = nullptr);
// Stores the text as the whole file, replacing it atomically (0600, folder 0700).
Status write_text_atomic(lib::AppHandle& app, std::string_view file_name, std::string_view text);
// DATA_STORE_SERIALIZE_FAILED for a record that cannot be written.
AppError serialize_error(lib::AppHandle& app, std::string_view file_name, std::string reason);

template <class T>
concept JsonRecord = requires(std::string_view text, const T& rec) {
  { T::from_json(text) } -> std::same_as<std::expected<T, std::string>>;
  { rec.write_json_pretty() } -> std::convertible_to<std::string>;
};

template <JsonRecord T>
Result<std::optional<T>> read_json(lib::AppHandle& app, std::string_view file_name) {
  std::filesystem::path path;
  auto text = TRY(read_text(app, file_name, &path));
  if (!text) return std::optional<T>{};
  auto record = T::from_json(*text);
  if (!record) {
    return std::unexpected(json_error("DATA_STORE_INVALID_JSON", "Persisted application data is not valid JSON", path,
                                      std::move(record.error())));
  }
  return std::optional<T>(std::move(*record));
}

template <JsonRecord T>
Status write_json_atomic(lib::AppHandle& app, std::string_view file_name, const T& record) {
  return write_text_atomic(app, file_name, record.write_json_pretty());
}

}  // namespace wexo::store
