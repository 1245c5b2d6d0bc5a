#include "host/run.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include "app-config/app_context.hpp"
#include "app/app.hpp"
#include "host/host_app.hpp"
#include "host/single_instance.hpp"
#include "host/test_hooks.hpp"
#include "host/test_probe.hpp"
#include "lib/logging.hpp"
#include "window/main_window.hpp"

namespace wexo::host {
namespace {

constexpr const char* kLog = "wexo_lib";

// The context is built on a thread with an 8 MiB stack, which the starting thread waits for.
app_config::AppContext build_context_on_big_stack() {
  struct Job {
    std::optional<app_config::AppContext> context;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto& j = *static_cast<Job*>(p);
        try {
          j.context = lib::build_app_context(app_config::embedded_assets());
        } catch (const std::exception& e) {
          std::fprintf(stderr, "creating the generated application context failed: %s\n", e.what());
          std::_Exit(101);
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(thread, nullptr);
  return std::move(*job.context);
}

gboolean on_signal(gpointer app) {
  log::info(kLog, "[app] Exit requested by a signal");
  static_cast<HostApp*>(app)->exit_requested(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run() {
  SingleInstance instance(instance_dir());
  const auto& lock = instance.lock();
  switch (instance.role()) {
    case SingleInstance::Role::secondary:
      if (!lock.notify_primary()) {
        log::warn(kLog, "[app] Another instance holds the lock but did not answer");
        return 1;
      }
      log::info(kLog, "[app] Another instance is running; asked it to show its window");
      return 0;
    case SingleInstance::Role::unavailable:
      log::warn(kLog, "[app] Cannot take the single-instance lock ({}); running without it", lock.problem());
      break;
    case SingleInstance::Role::primary:
      if (!lock.problem().empty()) log::warn(kLog, "[app] A second start cannot reach this one: {}", lock.problem());
      break;
  }
  // Without the lock another instance may be writing the data folder: its temporary files are not ours.
  const auto access = instance.role() == SingleInstance::Role::primary ? app::DataFolderAccess::exclusive
                                                                        : app::DataFolderAccess::shared;

  // The program takes no command-line options, not even the toolkit's.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "building the application failed: cannot open the display\n");
    return 1;
  }

#ifdef WEXO_TEST_SEAMS
  use_test_ca_file();
  use_test_protection_dir();
  use_test_api_url();
#endif
  // The host lives until the process ends: worker threads may still be using it when the loop returns.
  auto& app = *new HostApp(build_context_on_big_stack(), make_tray_backend());
  g_unix_signal_add(SIGTERM, on_signal, &app);
  g_unix_signal_add(SIGINT, on_signal, &app);
  instance.watch([&app] { window::show_main_window(app); });
#ifdef WEXO_TEST_SEAMS
  start_test_probe(app);
  start_test_eval(app);
#endif
  return app.run(access);
}

}  // namespace wexo::host
