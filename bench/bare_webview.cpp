// The floor for the program's start: a GTK window with a WebKit view that loads a one-line page. Prints when
// the view was created and when its page finished loading, in ms since the process started; it then stays
// up (for a memory reading) until its window is closed or it gets SIGTERM.
// Run by bench/startup-bench beside the program.
#include <chrono>
#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// Taken while the program loads, before main, as the program does.
const auto kProcessStart = std::chrono::steady_clock::now();

long long uptime_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kProcessStart)
      .count();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("page loaded after %lld ms\n", uptime_ms());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 770);
  GtkWidget* view = webkit_web_view_new();
  // Like for like: the program renders in software too.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  std::printf("view created after %lld ms\n", uptime_ms());
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>Hello</p>", "about:blank");
  gtk_main();
  return 0;
}
