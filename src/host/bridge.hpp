// The invoke bridge of one web view: the page's host object (a script injected into the top frame of the
// program's own page), calls from the page with replies, and events pushed to the page.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace wexo::host {

class HostApp;
class WebWindow;

class Bridge {
 public:
  Bridge(HostApp& app, WebWindow& window, WebKitUserContentManager* content);

  // Delivers an event to the page's listeners of it, if any (main thread).
  void emit(std::string_view event, const std::string& payload_json);
  // A new page was committed, or the page's web process ended: the listeners of the old page are gone.
  void page_changed() { listeners_.clear(); }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(std::string_view text, WebKitScriptMessageReply* reply);

  HostApp& app_;
  WebWindow& window_;
  std::map<std::string, std::set<std::uint64_t>, std::less<>> listeners_;
};

// The script that defines the page's host object; `token` is sent with every call.
std::string bridge_script(std::string_view token);

}  // namespace wexo::host
