#include "host/tray/indicator_icon.hpp"

#include <filesystem>

#include <gio/gio.h>

namespace wexo::host {
namespace {

constexpr int kBusCallTimeoutMs = 1000;

// Without a status-notifier host nothing would ever show the icon; the indicator library does not say so,
// so ask the session bus before creating one.
std::expected<void, std::string> require_tray_host() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string why = std::string("no session bus: ") + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return std::unexpected(why);
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", kTrayHostName), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string why = std::string("cannot ask the session bus for a tray host: ") + error->message;
    g_clear_error(&error);
    return std::unexpected(why);
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (!owned) return std::unexpected(std::string("no tray host: ") + kTrayHostName + " is not on the session bus");
  return {};
}

struct Click {
  IndicatorIcon::ClickHandler* handler;
  std::string id;
};

void on_activate(GtkMenuItem* widget, gpointer data);

// Setting a mark activates the item: our handler must not take that for a click.
void set_mark(GtkWidget* widget, bool checked) {
  auto* check = GTK_CHECK_MENU_ITEM(widget);
  if (gtk_check_menu_item_get_active(check) == checked) return;
  g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(&on_activate),
                                  nullptr);
  gtk_check_menu_item_set_active(check, checked);
  g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    reinterpret_cast<gpointer>(&on_activate), nullptr);
}

void on_activate(GtkMenuItem* widget, gpointer data) {
  auto* click = static_cast<Click*>(data);
  // GTK has flipped the mark of a clicked check item already. Marks follow the state, which only the action
  // may change (and which then updates the item): put it back at once, also for a switch that fails.
  if (GTK_IS_CHECK_MENU_ITEM(widget)) {
    set_mark(GTK_WIDGET(widget), !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));
  }
  (*click->handler)(click->id);
}

void free_click(gpointer data, GClosure*) { delete static_cast<Click*>(data); }

}  // namespace

IndicatorIcon::~IndicatorIcon() { remove(id_); }

bool IndicatorIcon::exists(std::string_view id) { return indicator_ && id == id_; }

std::expected<void, std::string> IndicatorIcon::create(std::string_view id, const tray::TrayImage& image,
                                                       std::string_view tooltip, const tray::TrayMenu& menu) {
  if (auto host = require_tray_host(); !host) return host;
  id_ = std::string(id);
  indicator_ = app_indicator_new(id_.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator_) return std::unexpected(std::string("the indicator could not be created"));
  (void)set_image(id, image);
  (void)set_tooltip(id, tooltip);
  items_.clear();
  install_menu(build_menu(menu), menu);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

std::expected<void, std::string> IndicatorIcon::set_image(std::string_view id, const tray::TrayImage& image) {
  if (!exists(id)) return std::unexpected(std::string("no tray icon"));
  // The indicator names icons; the picture's folder becomes its theme path, the file's stem its name.
  std::error_code ec;
  const auto path = std::filesystem::absolute(image.path, ec);
  if (ec) return std::unexpected(ec.message());
  const std::string folder = path.parent_path().string();
  const bool new_folder = folder != theme_path_;
  if (new_folder) {
    app_indicator_set_icon_theme_path(indicator_, folder.c_str());
    theme_path_ = folder;
  }
  // Each change is a signal the desktop acts on: send none for the picture it has.
  if (new_folder || path.stem().string() != icon_) {
    icon_ = path.stem().string();
    app_indicator_set_icon_full(indicator_, icon_.c_str(), "Wexo");
  }
  return {};
}

std::expected<void, std::string> IndicatorIcon::set_tooltip(std::string_view id, std::string_view tooltip) {
  if (!exists(id)) return std::unexpected(std::string("no tray icon"));
  // Status-notifier hosts show the title where other systems show a tooltip.
  if (tooltip != title_) {
    title_ = std::string(tooltip);
    app_indicator_set_title(indicator_, title_.c_str());
  }
  return {};
}

std::expected<void, std::string> IndicatorIcon::set_menu(std::string_view id, const tray::TrayMenu& menu) {
  if (!exists(id)) return std::unexpected(std::string("no tray icon"));
  items_.clear();
  install_menu(build_menu(menu), menu);
  return {};
}

std::expected<void, std::string> IndicatorIcon::update_menu(std::string_view id, const tray::TrayMenu& menu) {
  if (!exists(id)) return std::unexpected(std::string("no tray icon"));
  if (!tray::same_layout(shown_, menu)) return std::unexpected(std::string("the menu's items changed"));
  std::size_t next = 0;
  update_entries(shown_, menu, next);
  shown_ = menu;
  return {};
}

void IndicatorIcon::update_entries(const tray::TrayMenu& shown, const tray::TrayMenu& wanted, std::size_t& next) {
  // Only what differs is set: libdbusmenu sends each set property to the desktop.
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const auto& was = shown[i];
    const auto& entry = wanted[i];
    GtkWidget* widget = items_[next++];
    if (entry.kind != tray::MenuEntry::Kind::separator) {
      if (entry.label != was.label) gtk_menu_item_set_label(GTK_MENU_ITEM(widget), entry.label.c_str());
      if (entry.enabled != was.enabled) gtk_widget_set_sensitive(widget, entry.enabled);
      if (entry.kind == tray::MenuEntry::Kind::check) set_mark(widget, entry.checked);
    }
    update_entries(was.children, entry.children, next);
  }
}

bool IndicatorIcon::remove(std::string_view id) {
  if (!exists(id)) return false;
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
  g_clear_object(&indicator_);
  drop_menu();
  theme_path_.clear();
  icon_.clear();
  title_.clear();
  return true;
}

void IndicatorIcon::install_menu(GtkWidget* menu, const tray::TrayMenu& entries) {
  g_object_ref_sink(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  menu_ = menu;
  shown_ = entries;
}

void IndicatorIcon::drop_menu() {
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_clear_object(&menu_);
  }
  shown_.clear();
  items_.clear();
}

GtkWidget* IndicatorIcon::build_menu(const tray::TrayMenu& entries) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_entry(entry));
  gtk_widget_show_all(menu);
  return menu;
}

GtkWidget* IndicatorIcon::build_entry(const tray::MenuEntry& entry) {
  using Kind = tray::MenuEntry::Kind;
  GtkWidget* widget = nullptr;
  // Labels are plain text: no mnemonics, so a node named "a_b" keeps its underscore.
  switch (entry.kind) {
    case Kind::separator:
      items_.push_back(gtk_separator_menu_item_new());
      return items_.back();
    case Kind::item:
      widget = gtk_menu_item_new_with_label(entry.label.c_str());
      break;
    case Kind::check:
      widget = gtk_check_menu_item_new_with_label(entry.label.c_str());
      // Set before the handler is connected: setting the mark activates the item.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
      break;
    case Kind::submenu:
      widget = gtk_menu_item_new_with_label(entry.label.c_str());
      items_.push_back(widget);  // before its children: the order update_entries walks
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(entry.children));
      break;
  }
  if (entry.kind != Kind::submenu) items_.push_back(widget);
  gtk_widget_set_sensitive(widget, entry.enabled);
  if (entry.id) {
    g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate), new Click{&on_click_, *entry.id}, &free_click,
                          GConnectFlags{});
  }
  return widget;
}

}  // namespace wexo::host
