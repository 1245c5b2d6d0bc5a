/*
 * Builds the tray's picture, tooltip and menu from a snapshot and hands them to the backend.
 * Set-up and refresh both start with build(), which changes nothing on the backend, so a failed
 * build leaves a shown icon as it was. menu_ remembers the menu last installed; apply_menu
 * compares against it to choose the smallest change, so it may be replaced only after the backend
 * has succeeded.
 */
#include "tray/tray.hpp"

#include "lib/logging.hpp"
#include "state/bridge_state.hpp"
#include "tray/errors.hpp"
#include "window/main_window.hpp"

namespace wexo::tray {
namespace {

AppError reason_error(std::string_view code, std::string_view message, std::string reason) {
  return AppError::make(std::string(code), std::string(message), json{{"reason", std::move(reason)}});
}

AppError not_initialized() {
  return AppError::make(std::string(errors::kNotInitialized), std::string(errors::kNotInitializedMsg));
}

}  // namespace

Result<Tray::Built> Tray::build(lib::AppHandle& app) {
  Built built{.snapshot = tray_snapshot(app.state())};
  built.menu = build_tray_menu(built.snapshot);
  // The taskbar's darkness is asked from the theme here and is not part of the snapshot, so two
  // equal snapshots can still need different pictures.
  built.image = TRY(resolve_tray_icon(icons_, folders_, built.snapshot.mode, built.snapshot.vpnOn,
                                      theme_.taskbar_is_dark()));
  return built;
}

Status Tray::init_tray(lib::AppHandle& app) {
  if (backend_.exists(kTrayId)) return refresh_tray(app);

  auto built = TRY(build(app));

  // Started only once the menu and the picture are ready, and before the icon is shown.
  theme_.start_taskbar_theme_watcher(app);

  if (auto created = backend_.create(kTrayId, *built.image, tray_tooltip(built.snapshot), built.menu);
      !created) {
    return std::unexpected(reason_error(errors::kInitializeFailed, errors::kInitializeFailedMsg, created.error()));
  }
  // A successful create is still checked, so menu_ is set only when the backend knows the icon.
  if (!backend_.exists(kTrayId)) return std::unexpected(not_initialized());
  menu_ = std::move(built.menu);
  return {};
}

Status Tray::refresh_tray(lib::AppHandle& app) {
  // Held from taking the snapshot until menu_ is stored, so that no other holder of the lock can
  // slip an older picture or menu in between.
  std::lock_guard whole_rebuild(app.state().trayRefresh);

  auto built = TRY(build(app));
  if (!backend_.exists(kTrayId)) return std::unexpected(not_initialized());

  // Steps already done are not undone. When the menu fails, the new picture and tooltip stay while
  // menu_ keeps the old menu, so the next refresh sees the difference and sends the menu again.
  if (auto set = backend_.set_image(kTrayId, *built.image); !set) {
    return std::unexpected(reason_error(errors::kUpdateFailed, errors::kUpdateIconMsg, set.error()));
  }
  (void)backend_.set_tooltip(kTrayId, tray_tooltip(built.snapshot));
  if (auto set = apply_menu(built.menu); !set) {
    return std::unexpected(reason_error(errors::kUpdateFailed, errors::kUpdateMenuMsg, set.error()));
  }
  menu_ = std::move(built.menu);
  return {};
}

std::expected<void, std::string> Tray::apply_menu(const TrayMenu& menu) {
  // A desktop's menu client copes badly with whole new layouts (some crash on them): send one only when the
  // items themselves changed.
  if (menu_ && *menu_ == menu) return {};
  if (menu_ && same_layout(*menu_, menu)) return backend_.update_menu(kTrayId, menu);
  return backend_.set_menu(kTrayId, menu);
}

bool Tray::remove_tray() { return backend_.remove(kTrayId); }

bool Tray::tray_host_gone(lib::AppHandle& app) {
  // The answer of the removal decides: with no icon to remove, the main window is left as it is.
  if (!remove_tray()) return false;
  window::show_hidden_main_window(app);
  return true;
}

}  // namespace wexo::tray
