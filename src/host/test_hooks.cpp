/*
 * Lets an outside driver steer a test build through environment variables and a folder of files.
 * Three hooks redirect the CA file, the key folder and the service address. The fourth starts a
 * timer that picks up a script file, runs it in the page and writes the outcome as a reply file,
 * one request at a time.
 */
#ifdef WEXO_TEST_SEAMS

#include "host/test_hooks.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/host_app.hpp"
#include "host/web_window.hpp"
#include "http/transfer.hpp"
#include "nodeapi/service.hpp"
#include "platform/data_protection.hpp"

namespace wexo::host {
namespace fs = std::filesystem;
namespace {

struct Eval {
  HostApp* app;
  fs::path dir;
  // Set from the start of a script until its result arrives. A request file dropped meanwhile
  // stays on disk and is picked up by a later tick.
  bool busy = false;
  std::string request;  // echoed in the reply, so a late answer is never taken for a newer request's
};

void write_reply(const fs::path& dir, const nlohmann::json& reply) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the rename and the driver never reads half a reply.
  std::ofstream(dir / "reply.json.tmp") << reply.dump();
  fs::rename(dir / "reply.json.tmp", dir / "reply.json");
}

gboolean poll_request(gpointer data) {
  auto* eval = static_cast<Eval*>(data);
  const fs::path request = eval->dir / "request.js";
  WebWindow* window = eval->app->find_window("main");
  std::error_code ec;
  if (eval->busy || !window || !fs::exists(request, ec)) return G_SOURCE_CONTINUE;
  std::ostringstream body;
  body << std::ifstream(request).rdbuf();
  // Removed before the script starts, so a later tick cannot run the same request twice.
  fs::remove(request, ec);
  eval->busy = true;
  eval->request = body.str();
  // Returns at once; the callback runs later on the main loop and gets the same Eval through its
  // data pointer.
  webkit_web_view_call_async_javascript_function(
      window->view(), body.str().c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* eval = static_cast<Eval*>(data);
        eval->busy = false;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          write_reply(eval->dir, {{"request", eval->request}, {"error", error->message}});
          g_error_free(error);
          return;
        }
        char* text = jsc_value_to_string(value);
        write_reply(eval->dir, {{"request", eval->request}, {"value", text}});
        g_free(text);
        g_object_unref(value);
      },
      eval);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void use_test_ca_file() {
  const char* file = std::getenv("WEXO_TEST_CA_FILE");
  if (!file || !*file) return;
  http::testing::set_ca_file(fs::path(file));
}

void use_test_protection_dir() {
  const char* dir = std::getenv("WEXO_TEST_PROTECTION_DIR");
  if (!dir || !*dir) return;
  platform::testing::set_protection_key_dir(fs::path(dir));
}

void use_test_api_url() {
  const char* url = std::getenv("WEXO_TEST_API_URL");
  if (!url || !*url) return;
  nodeapi::testing::set_endpoint(std::string(url));
}

void start_test_eval(HostApp& app) {
  const char* dir = std::getenv("WEXO_TEST_EVAL_DIR");
  if (!dir || !*dir) return;
  g_timeout_add(20, poll_request, new Eval{&app, dir});  // lives as long as the process
}

}  // namespace wexo::host

#endif
