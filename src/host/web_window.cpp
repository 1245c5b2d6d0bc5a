/*
 * Runs one GTK window around a WebKit page: the load starts before the window is built, and a
 * window configured invisible is mapped transparent until show() presents it. window_ doubles as
 * the life flag: the destroy signal clears it, and the methods that use the window check it first.
 * Button events are recorded as they arrive, so a later drag request from the page can be matched
 * to its press. Navigation is kept to the program's own page, and a lost web process gets that
 * page loaded again after a backoff delay.
 */
#include "host/web_window.hpp"

#include <chrono>
#include <cmath>

#include "host/bridge.hpp"
#include "host/host_app.hpp"
#include "host/url_opener.hpp"
#include "app/app.hpp"
#include "lib/logging.hpp"
#include "window/main_window.hpp"

namespace wexo::host {
namespace {

constexpr const char* kLog = "wexo_lib::window";

std::unexpected<std::string> gone() { return std::unexpected(std::string("the window is destroyed")); }

bool is_own_page(std::string_view uri) {
  const std::string_view origin = app_config::kPageOrigin;
  return uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/';
}

// An empty input region leaves the window no area that takes the pointer, so clicks reach what
// lies below it; a null region removes the shape and restores normal input.
void set_click_through(GtkWidget* window, bool through) {
  if (through) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(window, nullptr);
  }
}

}  // namespace

WebWindow::WebWindow(HostApp& app, const lib::WindowConfig& config) : app_(app), config_(config) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);  // the view holds it
  // The load handlers call page_changed() on the bridge, so it has to exist before load_page()
  // runs.
  bridge_ = std::make_unique<Bridge>(app, *this, content);

  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // One small page: software rendering without a GL compositor halves the web process's memory and starts
  // sooner (measured under Xvfb: 152 -> 91 MB, window shown 1.2 -> 0.8 s).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
#ifdef WEXO_TEST_SEAMS
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif

  // The handlers are connected before load_page(), so the first navigation's policy decision and
  // load events reach them. Press and release share one handler, which tells them apart by the
  // event type.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // The web process starts with the load: begin it first, so building the window overlaps its start.
  load_page();

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window_), config_.decorations);
  gtk_window_set_resizable(GTK_WINDOW(window_), config_.resizable);
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(config_.width), static_cast<int>(config_.height));
  // The icon is set only if the buffer holds exactly four bytes for each pixel of the square: a
  // side of 32 would need 32 * 32 * 4 = 4096 bytes. An empty buffer sets none.
  if (const auto pixels = app.context().window_icon;
      pixels.size() == app_config::kWindowIconSize * app_config::kWindowIconSize * 4) {
    // The pixbuf borrows the pixels without copying them, so the context's buffer must outlive the
    // icon.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, app_config::kWindowIconSize,
                                               app_config::kWindowIconSize, app_config::kWindowIconSize * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  // A window the user cannot resize takes the size of its content.
  if (!config_.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(config_.width),
                                static_cast<int>(config_.height));
  } else {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config_.min_width);
    hints.min_height = static_cast<int>(config_.min_height);
    // The mask makes GTK read just the two minimum fields; the other, zeroed ones are ignored.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config_.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // Connected before the window is mapped, so on_configure() sees the first position and can take
  // it as its baseline.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);

  if (!config_.visible) {
    // Mapped but invisible: the page keeps getting animation frames and shows the window itself. GTK passes
    // a toplevel's opacity to the X window only once it is realized, so realize it before mapping.
    gtk_widget_realize(window_);
    gtk_widget_set_opacity(window_, 0.0);
    // Until it is presented the window stays off the taskbar and pager and takes no focus when
    // mapped; show() reverses each of these settings.
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
  }
  gtk_widget_show_all(window_);
  if (!config_.visible) {
    // Even fully transparent, the window would catch clicks meant for what is under it.
    set_click_through(window_, true);
  } else {
    presented_ = true;
  }
  log::debug(kLog, "[window] Window {} created after {} ms", config_.label, app_.uptime_ms());
}

// The handlers are disconnected before the widget is destroyed, so on_destroy() does not run on an
// object that is being torn down, and the app gets no window_destroyed() call from here.
WebWindow::~WebWindow() {
  // A pending reload timer holds a raw pointer to this object and must not fire after it is gone.
  if (reload_source_) g_source_remove(reload_source_);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
}

// The GdkWindow exists only once the widget is realized, so a destroyed window and one not yet
// realized give different errors. The pointer is borrowed from GTK.
std::expected<GdkWindow*, std::string> WebWindow::gdk_window() const {
  if (!window_) return gone();
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return std::unexpected(std::string("the window is not realized"));
  return gw;
}

// No monitor is an empty success, not an error; errors come only from gdk_window().
std::expected<std::optional<lib::MonitorInfo>, std::string> WebWindow::current_monitor() {
  auto gw = TRY(gdk_window());
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // At scale 2 a logical work area of 1920 x 1040 becomes 3840 x 2080. A negative product is
  // raised to 0 before the cast, which would otherwise wrap it to a huge unsigned value.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // GDK reports the work area in logical pixels; the fit takes physical ones.
  return lib::MonitorInfo{static_cast<double>(scale), static_cast<std::uint32_t>(std::max(0, area.width * scale)),
                          static_cast<std::uint32_t>(std::max(0, area.height * scale))};
}

// GTK's logical size is multiplied up to physical pixels, the unit current_monitor() uses too.
// set_logical_size() takes logical ones: a width set to 800 reads back as 1600 at scale 2, once
// applied.
std::expected<lib::PhysicalSize, std::string> WebWindow::inner_size() {
  if (!window_) return gone();
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const int scale = gtk_widget_get_scale_factor(window_);
  return lib::PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                           static_cast<std::uint32_t>(std::max(0, height * scale))};
}

std::expected<void, std::string> WebWindow::set_logical_size(double width, double height) {
  if (!window_) return gone();
  const int w = static_cast<int>(std::lround(width));
  const int h = static_cast<int>(std::lround(height));
  if (!config_.resizable) {
    // GTK keeps a window that the user cannot resize at least as large as its default size.
    gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
    // This request takes effect at once, and center() reads it back as the size of a fixed window.
    gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
  }
  gtk_window_resize(GTK_WINDOW(window_), w, h);
  return {};
}

std::expected<void, std::string> WebWindow::center() {
  auto gw = TRY(gdk_window());
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw);
  if (!monitor) return std::unexpected(std::string("the window is on no monitor"));
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // A resize is applied later; the size asked for is the one to centre.
  int width = 0, height = 0;
  if (!config_.resizable) {
    gtk_widget_get_size_request(GTK_WIDGET(view_), &width, &height);
  } else {
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  }
  // The area's origin places the window on its own monitor: with area.x 1920, a width of 1920 and
  // a window 400 wide, x is 1920 + (1920 - 400) / 2 = 2680.
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return {};
}

std::expected<bool, std::string> WebWindow::is_minimized() {
  auto gw = TRY(gdk_window());
  return (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// A start-up window still waiting for show() is not reported as hidden, although the user cannot
// see it; only a presented window that was unmapped is.
std::expected<bool, std::string> WebWindow::is_hidden() {
  if (!window_) return gone();
  return presented_ && !gtk_widget_get_mapped(window_);
}

std::expected<void, std::string> WebWindow::unminimize() {
  if (!window_) return gone();
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

std::expected<void, std::string> WebWindow::show() {
  if (!window_) return gone();
  // Read before presented_ changes, so the first presentation is logged although the transparent
  // window was already mapped.
  const bool was_visible = presented_ && gtk_widget_get_mapped(window_);
  // Done once, to undo the invisible start-up state; later calls only map the window again after
  // hide().
  if (!presented_) {
    presented_ = true;
    gtk_widget_set_opacity(window_, 1.0);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), FALSE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), TRUE);
    set_click_through(window_, false);
  }
  gtk_widget_show(window_);
  if (!was_visible) {
    log::info(kLog, "[window] Window {} shown after {} ms", config_.label, app_.uptime_ms());
  }
  return {};
}

std::expected<void, std::string> WebWindow::set_focus() {
  if (!window_) return gone();
  if (!presented_) return {};  // a transparent window does not take the focus
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

std::expected<void, std::string> WebWindow::minimize() {
  if (!window_) return gone();
  gtk_window_iconify(GTK_WINDOW(window_));
  return {};
}

// The request passes through on_delete(), so the main window may end up hidden or minimized
// instead of closed.
std::expected<void, std::string> WebWindow::request_close() {
  if (!window_) return gone();
  gtk_window_close(GTK_WINDOW(window_));  // delete-event, as from the system
  return {};
}

// The preference is set on the app, not on this window; an empty value is passed on as it is.
std::expected<void, std::string> WebWindow::set_theme(std::optional<bool> dark) {
  if (!window_) return gone();
  app_.set_prefer_dark(dark);
  return {};
}

// An empty result means the state is unknown (no realized window, seat or pointer), which
// start_dragging() passes on as distinct from "not held".
std::optional<bool> WebWindow::primary_button_held() const {
  auto gw = gdk_window();
  if (!gw) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(*gw));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  GdkModifierType mask{};
  // Asks for the pointer's state at this moment, since a release that never reached the view is
  // missing from the recorded events.
  gdk_window_get_device_position(*gw, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

// A request without a press is an error, while one whose press has already ended succeeds and does
// nothing.
std::expected<void, std::string> WebWindow::start_dragging() {
  if (!window_) return gone();
  const auto decision = drag_presses_.decide(primary_button_held());
  switch (decision.answer) {
    case window::DragDecision::Answer::no_press:
      return std::unexpected(std::string("no pointer press to drag with"));
    case window::DragDecision::Answer::press_over:
      // The request came after its release: a move now would have no button to end it.
      log::debug(kLog, "[window] The press is over: no move of window {}", config_.label);
      return {};
    case window::DragDecision::Answer::move:
      break;
  }
  const auto& press = decision.press;
  // The move uses the button, root position and time of the recorded press, because the page's
  // request carries no event of its own.
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press.button), press.x_root, press.y_root,
                             press.time);
  return {};
}

std::expected<void, std::string> WebWindow::toggle_maximize() {
  if (!window_) return gone();
  // A window that may not be maximized answers with success and stays as it is.
  if (!config_.resizable || !config_.maximizable) return {};
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
  return {};
}

// Succeeds on a destroyed window too. The widget and its page stay alive, so show() only has to
// map them again.
std::expected<void, std::string> WebWindow::hide() {
  if (window_) gtk_widget_hide(window_);
  return {};
}

// FALSE lets GTK go on to destroy the window, which leads to on_destroy(); TRUE stops the close
// and keeps it. Windows other than the main one are not asked about and simply close.
gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& w = *static_cast<WebWindow*>(self);
  if (w.config_.label != window::kMainWindowLabel) return FALSE;
  // Asked anew at each close, so the answer can follow the state of that moment.
  switch (app::close_action(w.app_)) {
    case app::CloseAction::close:
      return FALSE;
    case app::CloseAction::hide:
      (void)w.hide();
      return TRUE;
    case app::CloseAction::minimize:
      log::info(kLog, "[window] No tray icon is shown: the close minimizes the window instead of hiding it");
      (void)w.minimize();
      return TRUE;
  }
  // A value the switch does not list keeps the window open.
  return TRUE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto& w = *static_cast<WebWindow*>(self);
  // Cleared before the app is told, so a call back into this object during window_destroyed()
  // already finds the window gone.
  w.window_ = nullptr;
  w.app_.window_destroyed(w.config_.label);
}

// This event also comes for resizes, so only a changed position counts. The first one is just
// recorded: (0, 0), (0, 0), then (40, 0) requests one fit, at the last event.
gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto& w = *static_cast<WebWindow*>(self);
  const std::pair<int, int> position{event->x, event->y};
  if (w.position_ != position) {
    const bool first = !w.position_;
    w.position_ = position;
    if (!first) w.window_event_moved_or_scaled();
  }
  // GTK's own handler still has to see the event to lay the window out at its new size.
  return FALSE;
}

// The fit works in physical pixels, so a scale change matters without any move: the same logical
// size doubles from scale 1 to 2.
void WebWindow::on_scale_factor(GObject*, GParamSpec*, gpointer self) {
  static_cast<WebWindow*>(self)->window_event_moved_or_scaled();
}

void WebWindow::window_event_moved_or_scaled() {
  if (config_.label == window::kMainWindowLabel) window::schedule_main_window_fit(app_);
}

gboolean WebWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
  using Kind = window::PointerEvent::Kind;
  auto& w = *static_cast<WebWindow*>(self);
  // GDK reports a double click as press, release, press, double press, release; passing the kind
  // on keeps the extra event distinguishable from a new press.
  const Kind kind = event->type == GDK_BUTTON_RELEASE ? Kind::release
                    : event->type == GDK_2BUTTON_PRESS ? Kind::double_press
                    : event->type == GDK_3BUTTON_PRESS ? Kind::triple_press
                                                       : Kind::press;
  // Root coordinates and the event time are recorded because start_dragging() needs them to begin
  // the move.
  w.drag_presses_.seen({kind, event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                        event->time});
  return FALSE;  // the page gets the event too
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
  // A response decision is not a navigation decision and has no action to read, so it must leave
  // before the cast below; FALSE hands it to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address becomes an empty one, which is_own_page() rejects by its length.
  const std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link meant for a new window, or a user's click on a link elsewhere, goes to the browser when it is an
  // https address; nothing else leaves the program's page.
  const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // The gesture is required in both cases, so a script that sends the page elsewhere by itself is
  // refused and logged, even for an https address.
  if ((type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || link) &&
      webkit_navigation_action_is_user_gesture(action)) {
    if (auto opened = open_url(target); !opened) log::warn(kLog, "[window] {}", opened.error());
  } else {
    log::warn(kLog, "[window] Refused navigation to {}", target);
  }
  // Also reached after the browser took the address: this view must stay on its page either way.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A null result tells WebKit to create no new view, so the page cannot get a second window.
GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& w = *static_cast<WebWindow*>(self);
  // At the commit the new document replaces the old one; until then the old page may still be
  // using the bridge.
  if (event == WEBKIT_LOAD_COMMITTED) w.bridge_->page_changed();
  if (event == WEBKIT_LOAD_FINISHED) {
    log::debug(kLog, "[window] Page of {} loaded after {} ms", w.config_.label, w.app_.uptime_ms());
  }
}

// Used for the first load and for the reload after a lost process, so both start from the
// configured address.
void WebWindow::load_page() { webkit_web_view_load_uri(view_, app_config::AppContext::page_url(config_).c_str()); }

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto& w = *static_cast<WebWindow*>(self);
  // The dead page's listeners are gone with it; its reload subscribes afresh.
  w.bridge_->page_changed();
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  // While quitting, or with a reload already pending, the loss is only logged. This keeps at most
  // one timer running, the one whose id the destructor can cancel.
  if (w.app_.state().quitting.load() || w.reload_source_) {
    log::error(kLog, "[window] The web process of window {} {}", w.config_.label, why);
    return;
  }
  // The reloaded page shows the window itself, as at start-up.
  const auto delay = w.reload_backoff_.page_lost(w.app_.uptime_ms());
  log::error(kLog, "[window] The web process of window {} {}; loading its page again in {} ms", w.config_.label, why,
             delay);
  w.reload_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay),
      [](gpointer self) -> gboolean {
        auto& w = *static_cast<WebWindow*>(self);
        // The source ends with this call, so its id is cleared first: the destructor must not
        // remove a finished source, and the next loss must be able to schedule a reload.
        w.reload_source_ = 0;
        w.load_page();
        return G_SOURCE_REMOVE;
      },
      &w, nullptr);
}

}  // namespace wexo::host
