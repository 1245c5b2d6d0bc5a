// The build without a tray icon: set-up reports the missing tray (the program runs on without one) and the
// other calls have nothing to act on. The AppIndicator tray replaces this file.
#include "host/tray_backend.hpp"

namespace wexo::host {
namespace {

class NoTray final : public TrayBackend {
 public:
  Status init(lib::AppHandle&) override {
    return fail("TRAY_INITIALIZE_FAILED", "Failed to initialize tray icon",
                json{{"reason", "this build has no tray backend"}});
  }
  void refresh(lib::AppHandle&) override {}
  void remove() override {}
  bool shown() override { return false; }
};

}  // namespace

std::unique_ptr<TrayBackend> make_tray_backend() { return std::make_unique<NoTray>(); }

}  // namespace wexo::host
