// The one error record of the backend, and results built on it.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/try.hpp"  // TRY(expr): pass the error up

namespace wexo {

using json = nlohmann::json;  // generic values: object keys in ascending byte order
using ordered_json = nlohmann::ordered_json;

struct AppError {
  std::string code;
  std::string message;
  std::optional<json> details;

  static AppError make(std::string code, std::string message, std::optional<json> details = std::nullopt);

  // {"code":…,"message":…[,"details":…]}: details left out when absent.
  void write_json(std::string& out) const;
  std::string to_json() const;
  // AppError { code: "…", message: "…", details: Some(…) | None } for log lines.
  std::string fmt_debug() const;

  bool operator==(const AppError&) const = default;
};

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

inline std::unexpected<AppError> fail(std::string code, std::string message,
                                      std::optional<json> details = std::nullopt) {
  return std::unexpected(AppError::make(std::move(code), std::move(message), std::move(details)));
}

}  // namespace wexo
