/*
 * Reads and writes text files in the application data folder, and turns the plain-text failures of
 * the file layer into an AppError with a code, a message and details holding the path and the
 * reason. A missing file is a successful read with no text; a write replaces the whole file.
 */
#include "store/data_store.hpp"

#include "store/atomic_file.hpp"

namespace wexo::store {
namespace fs = std::filesystem;

Result<fs::path> app_data_file_path(lib::AppHandle& app, std::string_view file_name) {
  auto dir = TRY(app.app_data_dir());
  return dir / std::string(file_name);
}

AppError io_error(std::string code, std::string message, const fs::path& path, std::string reason) {
  return AppError::make(std::move(code), std::move(message), json{{"path", path.string()}, {"reason", std::move(reason)}});
}

AppError json_error(std::string code, std::string message, const fs::path& path, std::string reason) {
  return io_error(std::move(code), std::move(message), path, std::move(reason));
}

Result<std::optional<std::string>> read_text(lib::AppHandle& app, std::string_view file_name, fs::path* resolved) {
  auto path = TRY(app_data_file_path(app, file_name));
  // Set before the read, so the caller has the path for its own errors even when reading fails.
  if (resolved) *resolved = path;
  auto text = read_file(path);
  if (!text) {
    return std::unexpected(
        io_error("DATA_STORE_READ_FAILED", "Failed to read persisted application data", path, std::move(text.error())));
  }
  return std::move(*text);
}

// If the path cannot be resolved, that error is returned in place of the serialization one and the
// reason is dropped.
AppError serialize_error(lib::AppHandle& app, std::string_view file_name, std::string reason) {
  auto path = app_data_file_path(app, file_name);
  if (!path) return path.error();
  return json_error("DATA_STORE_SERIALIZE_FAILED", "Failed to serialize application data", *path, std::move(reason));
}

Status write_text_atomic(lib::AppHandle& app, std::string_view file_name, std::string_view text) {
  auto path = TRY(app_data_file_path(app, file_name));
  // No modes are passed, so the defaults apply: 0600 for the file, 0700 for new folders.
  auto written = replace_file(path, text);
  if (written) return {};
  auto& f = written.error();
  // f.path is the folder for create_dir and the target otherwise. no_parent has no reason to pass
  // on, so its details hold the path alone.
  switch (f.step) {
    case WriteFailure::Step::no_parent:
      return fail("DATA_STORE_WRITE_FAILED", "Persisted application data path has no parent directory",
                  json{{"path", f.path.string()}});
    case WriteFailure::Step::create_dir:
      return std::unexpected(io_error("DATA_STORE_WRITE_FAILED", "Failed to create the application data directory",
                                      f.path, std::move(f.reason)));
    case WriteFailure::Step::write:
      break;
  }
  return std::unexpected(
      io_error("DATA_STORE_WRITE_FAILED", "Failed to persist application data", f.path, std::move(f.reason)));
}

}  // namespace wexo::store
