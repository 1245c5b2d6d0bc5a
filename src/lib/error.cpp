#include "lib/error.hpp"

namespace wexo {

AppError AppError::make(std::string code, std::string message, std::optional<json> details) {
  return AppError{std::move(code), std::move(message), std::move(details)};
}

void AppError::write_json(std::string& out) const {
  out += R"({"code":)";
  out += json(code).dump();
  out += R"(,"message":)";
  out += json(message).dump();
  if (details) {
    out += R"(,"details":)";
    out += details->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  out += '}';
}

std::string AppError::to_json() const {
  std::string out;
  write_json(out);
  return out;
}

std::string AppError::fmt_debug() const {
  std::string out = "AppError { code: ";
  out += json(code).dump();
  out += ", message: ";
  out += json(message).dump(-1, ' ', false, json::error_handler_t::replace);
  out += ", details: ";
  if (details) {
    out += "Some(";
    out += details->dump(-1, ' ', false, json::error_handler_t::replace);
    out += ')';
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

}  // namespace wexo
