// Helpers of the core installer: file digests, the staging folder and error records.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"

namespace wexo::commands::runtime {

inline constexpr std::string_view kLogTarget = "wexo_lib::runtime";

// SHA-256 of the file's bytes as 64 lower-case hex digits, or the system error's text.
std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path);

// <work dir>/runtimes: the installer's folder.
std::filesystem::path runtime_storage_dir(const std::filesystem::path& work_dir);

// Makes sure <work dir>/runtimes exists and returns <work dir>/runtimes/runtime.staged.
Result<std::filesystem::path> prepare_runtime_storage(lib::AppHandle& app);

// An AppError whose details are {reason: the underlying failure's text}.
AppError reason_error(std::string code, std::string message, std::string_view reason);

}  // namespace wexo::commands::runtime
