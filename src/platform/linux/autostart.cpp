#include "platform/autostart.hpp"

#include <system_error>

#include "store/atomic_file.hpp"

namespace wexo::platform {
namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Whether the entry's own group switches it off, as the session settings do ("Hidden=true", or GNOME's
// "X-GNOME-Autostart-enabled=false"); blanks around "=" do not count and the last value of a key wins.
bool switched_off(std::string_view text) {
  bool in_entry = false;
  bool hidden = false;
  bool gnome_off = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = trim_blanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('[')) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!in_entry || line.starts_with('#') || eq == std::string_view::npos) continue;
    const auto key = trim_blanks(line.substr(0, eq));
    const auto value = trim_blanks(line.substr(eq + 1));
    if (key == "Hidden") hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled") gnome_off = value == "false";
  }
  return hidden || gnome_off;
}

// The Exec value that starts `program` with no arguments: the path as one quoted argument, "%" doubled so
// it is no field code, then the escapes of a string value (which apply first when the entry is read).
std::string exec_value(const std::string& program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

}  // namespace

LoginItem::LoginItem(std::filesystem::path autostart_dir, std::string app_id, std::filesystem::path executable)
    : dir_(std::move(autostart_dir)), app_id_(std::move(app_id)), executable_(std::move(executable)) {}

std::filesystem::path LoginItem::entry_path() const { return dir_ / (app_id_ + ".desktop"); }

std::expected<bool, std::string> LoginItem::is_enabled() {
  auto text = store::read_file(entry_path());
  if (!text) {
    // No entry (also when something else stands where the folder should be) is "off"; one that exists but
    // cannot be read is not known to be either.
    std::error_code ec;
    if (!std::filesystem::exists(entry_path(), ec) && !ec) return false;
    return std::unexpected("cannot read " + entry_path().string() + ": " + text.error());
  }
  if (!*text) return false;
  return !switched_off(**text);
}

std::expected<void, std::string> LoginItem::enable() {
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Wexo\nExec=" + exec_value(executable_.string()) +
                            "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return store::write_file_atomic(entry_path(), entry, 0644, 0700);
}

std::expected<void, std::string> LoginItem::disable() {
  std::error_code ec;
  std::filesystem::remove(entry_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace wexo::platform
