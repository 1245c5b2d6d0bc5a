#include "host/main_loop.hpp"

#include <glib.h>

namespace wexo::host {
namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::uint64_t delay_ms, std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // Both attach to the default context, which wakes the loop; safe from any thread.
  if (delay_ms == 0) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, boxed, destroy);
  } else {
    const auto ms = delay_ms > G_MAXUINT ? G_MAXUINT : static_cast<guint>(delay_ms);
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_once, boxed, destroy);
  }
}

}  // namespace wexo::host
