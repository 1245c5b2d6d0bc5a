// One window of the host: a GTK window holding a web view of the program's page. A window whose entry says
// "not visible" is mapped transparent, out of the taskbar and click-through (WebKitGTK runs no animation
// frames for an unmapped window, and the page shows itself after two frames); show() makes it opaque.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/window_handle.hpp"
#include "window/drag_press.hpp"
#include "window/page_reload.hpp"

namespace wexo::host {

class Bridge;
class HostApp;

class WebWindow final : public lib::WindowHandle {
 public:
  WebWindow(HostApp& app, const lib::WindowConfig& config);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return config_.label; }
  WebKitWebView* view() const { return view_; }
  Bridge& bridge() { return *bridge_; }
  bool alive() const { return window_ != nullptr; }
  // Shown by the page (opaque, in the taskbar) and not hidden since.
  bool visible() const { return window_ && presented_ && gtk_widget_get_mapped(window_); }

  std::expected<std::optional<lib::MonitorInfo>, std::string> current_monitor() override;
  std::expected<lib::PhysicalSize, std::string> inner_size() override;
  std::expected<void, std::string> set_logical_size(double width, double height) override;
  std::expected<void, std::string> center() override;
  std::expected<bool, std::string> is_minimized() override;
  std::expected<void, std::string> unminimize() override;
  std::expected<bool, std::string> is_hidden() override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_focus() override;

  // The page's window commands.
  std::expected<void, std::string> minimize() override;
  std::expected<void, std::string> request_close();  // as the system's close button
  std::expected<void, std::string> set_theme(std::optional<bool> dark);
  std::expected<void, std::string> start_dragging();
  std::expected<void, std::string> toggle_maximize();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  std::expected<GdkWindow*, std::string> gdk_window() const;
  std::optional<bool> primary_button_held() const;
  void load_page();
  void window_event_moved_or_scaled();

  HostApp& app_;
  lib::WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
  bool presented_ = false;  // false while a hidden-created window is still transparent
  std::optional<std::pair<int, int>> position_;
  window::DragPresses drag_presses_;
  window::PageReloadBackoff reload_backoff_;
  guint reload_source_ = 0;  // a reload waiting for its back-off
};

}  // namespace wexo::host
