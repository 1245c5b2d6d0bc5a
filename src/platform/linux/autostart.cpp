#include "platform/autostart.hpp"

#include <fstream>
#include <sstream>
#include <system_error>

#include "store/atomic_file.hpp"

namespace wexo::platform {

LoginItem::LoginItem(std::filesystem::path autostart_dir, std::string app_id, std::filesystem::path executable)
    : dir_(std::move(autostart_dir)), app_id_(std::move(app_id)), executable_(std::move(executable)) {}

std::filesystem::path LoginItem::entry_path() const { return dir_ / (app_id_ + ".desktop"); }

std::expected<bool, std::string> LoginItem::is_enabled() {
  std::ifstream in(entry_path());
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(entry_path(), ec) && !ec) return false;
    return std::unexpected("cannot read " + entry_path().string());
  }
  // An entry the user switched off in the session settings counts as not enabled.
  std::string line;
  while (std::getline(in, line)) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

std::expected<void, std::string> LoginItem::enable() {
  // Exec keys take quoted arguments; quote the path so spaces and specials stay literal.
  std::string exec = "\"";
  for (char c : executable_.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
    exec += c;
  }
  exec += '"';
  std::ostringstream entry;
  entry << "[Desktop Entry]\nType=Application\nName=Wexo\nExec=" << exec
        << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  auto written = store::write_file_atomic(entry_path(), entry.str(), 0644, 0700);
  if (!written) return std::unexpected(written.error());
  return {};
}

std::expected<void, std::string> LoginItem::disable() {
  std::error_code ec;
  std::filesystem::remove(entry_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace wexo::platform
