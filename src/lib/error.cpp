/*
 * Writes an error record as JSON text or as a debug text with the same three parts.
 */
#include "lib/error.hpp"

#include "lib/json_text.hpp"

namespace wexo {

AppError AppError::make(std::string code, std::string message, std::optional<json> details) {
  return AppError{std::move(code), std::move(message), std::move(details)};
}

void AppError::write_json(std::string& out) const {
  // Assembled by hand to keep the order code, message, details; a json object would sort details
  // before message.
  out += R"({"code":)";
  out += json(code).dump();
  out += R"(,"message":)";
  out += json(message).dump();
  // Details that hold a JSON null are still written, as null; only an empty optional drops the
  // key.
  if (details) {
    out += R"(,"details":)";
    out += json_text::compact(*details);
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
  // Dumping as JSON adds the quotes and escapes line breaks, so the message stays on one line.
  out += json_text::compact(json(message));
  out += ", details: ";
  if (details) {
    out += "Some(";
    out += json_text::compact(*details);
    out += ')';
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

}  // namespace wexo
