/*
 * Turns connections on the instance lock's socket into calls on the GLib main loop. Watching
 * attaches the listening descriptor as a source, and its handler takes the waiting requests and
 * runs the stored callback for those that are accepted.
 */
#include "host/single_instance.hpp"

#include <glib-unix.h>

#include "lib/app_identity.hpp"
#include "lib/logging.hpp"
#include "platform/paths.hpp"

namespace wexo::host {
namespace {

constexpr const char* kLog = "wexo_lib::host";

}  // namespace

std::filesystem::path instance_dir() {
  if (auto data = platform::app_data_dir(lib::kAppIdentifier)) return *data;
  return {};
}

SingleInstance::~SingleInstance() {
  // The source carries a pointer to this object, so it must not outlive it.
  if (source_) g_source_remove(source_);
}

void SingleInstance::watch(std::function<void()> on_second_instance) {
  if (lock_.listen_fd() < 0) return;
  on_second_ = std::move(on_second_instance);
  source_ = g_unix_fd_add(lock_.listen_fd(), G_IO_IN,
                          reinterpret_cast<GUnixFDSourceFunc>(+[](int fd, GIOCondition c, gpointer self) -> gboolean {
                            return on_ready(fd, c, self);
                          }),
                          this);
}

int SingleInstance::on_ready(int, unsigned, void* self) {
  auto& instance = *static_cast<SingleInstance*>(self);
  using Request = platform::InstanceLock::Request;
  // One wake-up may stand for several waiting connections, so requests are taken until none is
  // left; a refused one does not end the loop.
  for (Request request; (request = instance.lock_.accept_request()) != Request::none;) {
    if (request == Request::refused) {
      log::warn(kLog, "[app] Refused a connection to the single-instance socket from another user");
      continue;
    }
    log::info(kLog, "[app] A second start asked to show the window");
    if (instance.on_second_) instance.on_second_();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace wexo::host
