#pragma once

#include <filesystem>

#include "lib/app_handle.hpp"

namespace wexo::platform {

// Launch at login through an entry in the user's autostart folder that starts `executable` with no arguments.
class LoginItem final : public lib::Autostart {
 public:
  LoginItem(std::filesystem::path autostart_dir, std::string app_id, std::filesystem::path executable);

  std::expected<bool, std::string> is_enabled() override;
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;

  std::filesystem::path entry_path() const;

 private:
  std::filesystem::path dir_;
  std::string app_id_;
  std::filesystem::path executable_;
};

}  // namespace wexo::platform
