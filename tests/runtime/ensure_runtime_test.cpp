// The core installer against the fake account service, a fake download host and the fake privileged service.
#include <gtest/gtest.h>

#include "http/transfer.hpp"

#include <atomic>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "app/restore.hpp"
#include "app/write_leftovers.hpp"
#include "commands/account/key_store.hpp"
#include "commands/vpn/mihomo_config.hpp"
#include "commands/dispatch.hpp"
#include "commands/vpn/runtime_calls.hpp"
#include "vpn_service/service_settings.hpp"
#include "commands/runtime/download.hpp"
#include "commands/runtime/files.hpp"
#include "nodeapi/account.hpp"
#include "nodeapi/service.hpp"
#include "state/bridge_state.hpp"
#include "support/fake_account_service.hpp"
#include "support/fake_app.hpp"
#include "support/fake_service_manager.hpp"
#include "support/fake_vpn_service.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"

namespace wexo::commands::runtime {
namespace {
using namespace wexo::testing;

// One run passes through several fakes. ensure() sends runtime:ensure to the dispatcher; the
// installer asks accounts for the URL and digest of the core, fetches the bytes from downloads and
// gives the path of the staged file to service, whose handler copies it to runtime_binary_path().
// The steps show up as runtime:onProgress records in app. A test therefore changes the answer of a
// peer before ensure() and reads records, request lists and files afterwards.
class Installer : public ::testing::Test {
 public:
  void SetUp() override {
    downloads.on("GET", "/core", [this](const httplib::Request&, httplib::Response& res) {
      // This runs on a thread of the server. A chunked provider set by download_reply is called
      // after this handler has returned, while the response is being written, so what it captures
      // must live until the request ends.
      std::lock_guard lock(mutex);
      if (download_reply) {
        download_reply(res);
        return;
      }
      res.set_content(core_bytes, "application/octet-stream");
    });
    downloads.on("GET", "/plain", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      // The address needs no listener: Failures expects the redirect to be refused for its scheme,
      // not an error from a failed connection.
      res.set_header("Location", "http://127.0.0.1:1/core");
    });
    downloads.start();
    // The download host speaks https with a test certificate, so the client has to be given its CA
    // file, or the handshake would fail before a byte of the core arrives.
    set_ca_file(downloads.ca_file());
    service.start();
    service.on("POST", "/v1/runtime/install", [this](const httplib::Request& req, httplib::Response& res) {
      const auto body = json::parse(req.body);
      install_requests.push_back(body);
      const auto target = vpn_service::runtime_binary_path();
      std::filesystem::create_directories(target.parent_path());
      // The file is written before the reply goes out, because the installer checks the digest of
      // the installed core once the call has returned. install_writes puts other bytes in place of
      // the staged ones, which gives a test a good download with a wrong installed file.
      std::ofstream(target, std::ios::binary) << (install_writes ? *install_writes : read_bytes(body["sourcePath"].get<std::string>()));
      res.set_content("{}", "application/json");
    });
    env.set(std::string(vpn_service::kEndpointVar), service.base_url());
    env.set("ProgramData", app.program_data_dir().string());
    commands::vpn::testing::use_service_manager(&manager);
    manager.states = {platform::ServiceState::running};
    // Without a stored key the run would end as skipped before it asks the account service;
    // WithoutAKeyItSkips shows that with an app of its own.
    ASSERT_TRUE(commands::account::save_account_key(app, "account-key"));
    announce(core_bytes);
  }

  // Both settings live outside the fixture object. The service manager is held by pointer, so
  // leaving it set would point the next test at a destroyed member.
  void TearDown() override {
    set_ca_file(std::nullopt);
    commands::vpn::testing::use_service_manager(nullptr);
  }

  static void set_ca_file(std::optional<std::filesystem::path> f) { http::testing::set_ca_file(std::move(f)); }

  // The digest is taken from the bytes given here, not from what the host will send, so announcing
  // other bytes is enough to cause a mismatch. The size is left out of the answer unless a test
  // gives one, and path chooses between the direct and the redirecting route.
  void announce(const std::string& bytes, std::optional<std::uint64_t> size = std::nullopt, std::string path = "/core") {
    json artifact = {{"url", downloads.base_url() + path}, {"sha256", sha256_hex(bytes)}, {"version", "v1.19.2"}};
    if (size) artifact["size"] = *size;
    accounts.reply_json("get_mihomo_core_url", json{{"cores", {{"linux-x64", artifact}}}}.dump());
  }

  // Goes through the dispatcher and not straight to the installer, so a failed run also shows the
  // error record that the dispatcher adds.
  Result<json> ensure() { return commands::dispatch_ipc(app, state::IpcInvokeRequest{"runtime:ensure", nullptr}); }

  std::vector<json> progress() const { return app.payloads("runtime:onProgress"); }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& p : progress()) out.push_back(p["state"]);
    return out;
  }
  std::filesystem::path runtimes() const { return app.data_dir() / "mihomo" / "runtimes"; }

  ScopedEnv env;
  FakeApp app;
  FakeAccountService accounts;
  FakePeer downloads{FakePeer::Scheme::https};
  FakeVpnService service;
  FakeServiceManager manager;
  std::mutex mutex;
  std::function<void(httplib::Response&)> download_reply;
  std::vector<json> install_requests;
  std::optional<std::string> install_writes;
  std::string core_bytes = std::string(300000, 'm');
};

TEST_F(Installer, FirstInstallDownloadsVerifiesInstallsAndChecks) {
  auto result = ensure();
  // gtest evaluates the streamed message just when the check fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(result) << result.error().fmt_debug();
  const auto core = vpn_service::runtime_binary_path();
  EXPECT_EQ(*result, (json{{"path", core.string()}, {"sha256", sha256_hex(core_bytes)}, {"state", "ready"},
                           {"target", "linux-x64"}, {"version", "v1.19.2"}}));
  EXPECT_EQ(read_bytes(core), core_bytes);
  const auto s = states();
  // Six is the least possible: checking, downloading at 0, one record for received data,
  // verifying, installing and ready. How many records the data gives depends on how it arrives, so
  // the later states are counted from the end.
  ASSERT_GE(s.size(), 6u);
  EXPECT_EQ(s[0], "checking");
  EXPECT_EQ(progress()[1], json::parse(R"({"state":"downloading","progress":0,"detail":"v1.19.2"})"));
  EXPECT_EQ(s[s.size() - 3], "verifying");
  EXPECT_EQ(s[s.size() - 2], "installing");
  EXPECT_EQ(progress().back(), json::parse(R"({"state":"ready","progress":100,"detail":"v1.19.2"})"));
  ASSERT_EQ(install_requests.size(), 1u);
  EXPECT_EQ(install_requests[0]["sha256"], sha256_hex(core_bytes));
  EXPECT_EQ(install_requests[0]["sourcePath"], (runtimes() / "runtime.staged").string());
  EXPECT_FALSE(std::filesystem::exists(runtimes() / "runtime.staged")) << "the staged file is removed after install";
  // The empty braces become the end iterator, so this counts the entries of the folder: neither a
  // staged nor a partly downloaded file may remain.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runtimes()), {}), 0);
  EXPECT_EQ(service.request_count(), 1u) << "no stop: nothing was installed or running";

  // A second run finds the core current: checking, ready, nothing downloaded.
  app.clear_records();
  const auto downloads_before = downloads.request_count();
  ASSERT_TRUE(ensure());
  EXPECT_EQ(states(), (std::vector<std::string>{"checking", "ready"}));
  EXPECT_EQ(downloads.request_count(), downloads_before);
}

TEST_F(Installer, WithoutAKeyItSkips) {
  // The fixture's app already got a key in SetUp, so this case needs a new one. It uses the same
  // account service, whose request count must stay at 0.
  FakeApp fresh;
  auto result = commands::dispatch_ipc(fresh, state::IpcInvokeRequest{"runtime:ensure", nullptr});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->dump(), R"({"reason":"key_missing","state":"skipped"})");
  ASSERT_EQ(fresh.events().size(), 1u);
  // Compared as text and not as parsed JSON, so the order state, progress, detail is checked too.
  EXPECT_EQ(fresh.events()[0].payload, R"({"state":"skipped","progress":null,"detail":null})");
  EXPECT_EQ(accounts.request_count(), 0u);
}

TEST_F(Installer, ProgressFollowsTheDeclaredSize) {
  core_bytes = std::string(1200, 'x');
  // The body is larger than its declared size on purpose. Pieces of 400 bytes give 400/1000 = 40
  // and 800/1000 = 80, and the third would give 120 but is held at 99, since 100 belongs to ready.
  // The run still succeeds, so the declared size serves the progress while the digest decides.
  announce(core_bytes, 1000);
  download_reply = [this](httplib::Response& res) {
    // A chunked response carries no Content-Length, which leaves the announced size as the one
    // total the client knows. The provider is called at offsets 0, 400 and 800, and at 1200 it
    // ends the body.
    res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
      if (offset >= core_bytes.size()) {
        sink.done();
        return true;
      }
      sink.write(core_bytes.data() + offset, 400);
      return true;
    });
  };
  ASSERT_TRUE(ensure());
  std::vector<json> chunk_percents;
  for (const auto& p : progress()) {
    // The first downloading record carries the version as its detail and is left out here; the
    // records for received data have a null detail.
    if (p["state"] == "downloading" && p["detail"].is_null()) chunk_percents.push_back(p["progress"]);
  }
  EXPECT_EQ(chunk_percents, (std::vector<json>{40, 80, 99}));
}

TEST_F(Installer, UpdateStopsTheRunningCoreFirst) {
  const auto core = vpn_service::runtime_binary_path();
  std::filesystem::create_directories(core.parent_path());
  // These bytes do not match the announced digest, so the run has to replace a core that is
  // installed and running. That is also why the second record says updating and not downloading.
  std::ofstream(core) << "old core";
  app.state().vpnDesired = true;
  app.state().set_vpn_status("connected", std::nullopt);
  service.running = true;
  ASSERT_TRUE(ensure());
  EXPECT_EQ(progress()[1]["state"], "updating");
  EXPECT_EQ(app.state().vpn_status().state, "disconnected");
  EXPECT_TRUE(app.state().vpnDesired) << "the wish to be connected stays";
  int status_events = 0;
  for (const auto& e : app.events()) status_events += e.event == "vpn:onStatus";
  EXPECT_EQ(status_events, 1);
  // Both searches run over one copy of the request list, so comparing the iterators compares
  // positions: the stop must come before the install, or the core would be replaced while it runs.
  const auto reqs = service.requests();
  const auto stop = std::find_if(reqs.begin(), reqs.end(), [](auto& r) { return r.path == "/v1/runtime/stop"; });
  const auto install = std::find_if(reqs.begin(), reqs.end(), [](auto& r) { return r.path == "/v1/runtime/install"; });
  ASSERT_NE(stop, reqs.end());
  EXPECT_LT(stop, install);
}

// An account of the nodes with these ids, "node <id>" each; `remaining` 0 of a quota of 10 when exhausted.
json account_of(std::vector<int> ids, bool exhausted = false) {
  json nodes = json::array();
  for (int id : ids) {
    nodes.push_back({{"node_id", id}, {"node_name", "node " + std::to_string(id)}, {"node_type", "vless"},
                     {"connect_add", "198.51.100.7"}, {"node_port", 443}});
  }
  // remaining is 0 in both forms, so total alone makes the difference. 0 left of 10 is what
  // vpn:start later refuses with TRAFFIC_EXHAUSTED.
  return json{{"uuid", "0f8c9a52-7d1e-4c3b-9a51-2b6f8e4d1c70"},
              {"enable", 1},
              {"pro", true},
              {"traffic", {{"used", 0}, {"total", exhausted ? 10 : 0}, {"remaining", 0}}},
              {"nodes", nodes}};
}

// Uses the program's own parser, so the record has the form that the config writer and the cache
// expect. A failed parse is reported and gives an empty record instead of ending the process.
nodeapi::MeResponse record(std::vector<int> ids) {
  auto parsed = nodeapi::parse_me_response(account_of(std::move(ids)).dump());
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed.value_or(nodeapi::MeResponse{});
}

std::vector<std::string> tray_ids(FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& n : app.state().trayNodes.get()) out.push_back(n.id);
  return out;
}

// The core runs account A (nodes 7 and 9, 7 chosen) while a refresh wrote account B (9 and 12) to
// config.pending.yaml, as the program found them at start-up.
void run_a_while_b_waits(FakeApp& app, FakeVpnService& service) {
  const auto core = vpn_service::runtime_binary_path();
  std::filesystem::create_directories(core.parent_path());
  std::ofstream(core) << "old core";
  // The last argument picks the file: false writes the config the core runs on, true writes
  // config.pending.yaml beside it.
  ASSERT_TRUE(commands::vpn::prepare_mihomo_config(app, record({7, 9}), false));
  ASSERT_TRUE(commands::vpn::prepare_mihomo_config(app, record({9, 12}), true));
  // The cache already holds B while the chosen node belongs to A, so the restore must take the
  // offered nodes from the running config and not from the cache. It reads these files, so they
  // have to be in place before it is called.
  app.write_file("account-cache.json", record({9, 12}).write_json_pretty());
  app.write_file("settings.json", R"({"selectedNodeId":"7"})");
  ASSERT_TRUE(app::restore_persisted_state(app));
  ASSERT_EQ(tray_ids(app), (std::vector<std::string>{"7", "9"})) << "the running core's nodes while it may run";
  service.running = true;
}

// Disconnected by the update, the user is offered B's nodes, which the next start runs.
TEST_F(Installer, AnUpdateThatStopsTheCoreOffersTheAccountsNodes) {
  // A failed ASSERT inside a helper leaves just the helper; this wrapper makes it end the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(run_a_while_b_waits(app, service));

  auto ensured = ensure();
  ASSERT_TRUE(ensured) << ensured.error().fmt_debug();
  ASSERT_EQ((*ensured)["state"], "ready") << ensured->dump();
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "mihomo" / "config.pending.yaml"));
  EXPECT_EQ(tray_ids(app), (std::vector<std::string>{"9", "12"}));
  // Node 7 is not in B, so the choice moves to the first node B has. Keeping it would leave a
  // selection that the next start cannot use.
  EXPECT_EQ(json::parse(*app.read_file("settings.json"))["selectedNodeId"], "9");
  EXPECT_EQ(app.payloads("node:onListUpdated").size(), 1u);
}

// The update leaves the VPN wanted, so a refresh keeps its account (C: 12 and 15, quota spent) waiting
// while nothing runs; a connect refused at the gate then finds the core down: C's nodes are offered.
TEST_F(Installer, AConnectRefusedAfterAnUpdateOffersTheAccountsNodes) {
  ASSERT_NO_FATAL_FAILURE(run_a_while_b_waits(app, service));
  app.state().vpnActive = true;
  app.state().vpnDesired = true;
  ASSERT_TRUE(ensure());
  ASSERT_TRUE(app.state().vpnDesired.load());
  ASSERT_EQ(tray_ids(app), (std::vector<std::string>{"9", "12"}));
  // The answer must be set before the refresh, which is the call that brings C in. C shares no
  // node with A or B, so the ids below show without doubt whose list is offered.
  accounts.reply_json("info", account_of({12, 15}, true).dump());
  ASSERT_TRUE(commands::dispatch_ipc(app, state::IpcInvokeRequest{"node:refresh", nullptr}));

  auto started = commands::dispatch_ipc(app, state::IpcInvokeRequest{"vpn:start", nullptr});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, "TRAFFIC_EXHAUSTED");
  EXPECT_FALSE(service.running.load());
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "mihomo" / "config.pending.yaml"));
  EXPECT_EQ(tray_ids(app), (std::vector<std::string>{"12", "15"}));
  EXPECT_EQ(json::parse(*app.read_file("settings.json"))["selectedNodeId"], "12");
  // Node 15 is in C alone, so this shows that C's nodes can be chosen and are not just displayed.
  EXPECT_TRUE(commands::dispatch_ipc(app, state::IpcInvokeRequest{"selection:set", json{{"nodeId", "15"}}}));
}

TEST_F(Installer, Failures) {
  struct Case {
    const char* name;
    std::function<void(Installer&)> arrange;
    AppError error;
    bool staged_left = false;
  };
  const std::string other = sha256_hex("something else");
  // The two digest rows differ in what counts as expected. In the first, the announced digest is
  // expected and the 300000 downloaded bytes are the actual ones. In the last, the download is
  // right, so its digest becomes the expected one and the installed file gives the actual one.
  const Case cases[] = {
      {"empty target list", [](Installer& t) { t.accounts.reply_json("get_mihomo_core_url", R"({"cores":{}})"); },
       AppError::make("MIHOMO_CORE_RESPONSE_EMPTY", "The account service returned no mihomo core targets")},
      {"error status",
       [](Installer& t) { t.download_reply = [](httplib::Response& res) { res.status = 404; }; },
       AppError::make("MIHOMO_RUNTIME_DOWNLOAD_FAILED", "The mihomo core download returned an error", json{{"status", 404}})},
      {"redirect to http", [](Installer& t) { t.announce(t.core_bytes, std::nullopt, "/plain"); },
       AppError::make("MIHOMO_RUNTIME_DOWNLOAD_FAILED", "The mihomo core download was redirected to an insecure URL")},
      {"empty declared body",
       [](Installer& t) { t.download_reply = [](httplib::Response& res) { res.set_content("", "application/octet-stream"); }; },
       AppError::make("MIHOMO_RUNTIME_SIZE_INVALID", "The mihomo core download size is invalid", json{{"size", 0}})},
      {"digest mismatch", [](Installer& t) { t.announce("the announced core"); },
       AppError::make("MIHOMO_RUNTIME_VERIFY_FAILED", "The mihomo core checksum does not match",
                      json{{"expected", sha256_hex("the announced core")}, {"actual", sha256_hex(std::string(300000, 'm'))}})},
      {"installed file differs", [](Installer& t) { t.install_writes = "tampered"; },
       AppError::make("MIHOMO_RUNTIME_VERIFY_FAILED", "The installed mihomo core checksum does not match",
                      json{{"expected", sha256_hex(std::string(300000, 'm'))}, {"actual", sha256_hex("tampered")}})},
  };
  for (const auto& c : cases) {
    app.clear_records();
    // The cases share one fixture, so each pass puts the default answers back and removes the
    // installed core before arrange changes its part. Resetting after arrange would wipe out the
    // case.
    download_reply = nullptr;
    install_writes.reset();
    announce(core_bytes);
    std::filesystem::remove(vpn_service::runtime_binary_path());
    c.arrange(*this);
    auto result = ensure();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name << ": " << result.error().fmt_debug();
    const auto last = progress().back();
    // The last record repeats the message of the returned error, so what the user sees and what
    // the caller gets must agree.
    EXPECT_EQ(last, (json{{"state", "error"}, {"progress", nullptr}, {"detail", c.error.message}})) << c.name;
    EXPECT_FALSE(std::filesystem::exists(runtimes() / "runtime.staged")) << c.name;
  }
}

// A returning user whose account service cannot be reached connects with the core already installed.
TEST_F(Installer, AFailedCheckKeepsTheInstalledCoreWhenAnAccountIsCached) {
  using Reply = FakeAccountService::Reply;
  const auto core = vpn_service::runtime_binary_path();
  std::filesystem::create_directories(core.parent_path());
  std::ofstream(core) << "old core";
  app.write_file("account-cache.json", FakeAccountService::account_json());
  // The limit of 300 ms lies below the 1 s delay of the time-out case, so that case fails by time
  // and not by content. The setting is not part of the fixture and is put back at the end of the
  // test.
  nodeapi::testing::set_time_limit(std::chrono::milliseconds(300));
  struct Case {
    const char* name;
    std::function<void(Installer&)> arrange;
    const char* code;
  };
  // The unreachable case has to stay last: it stops the account service for good, and a case after
  // it would get a network error in place of its own.
  const Case cases[] = {
      {"time-out", [](Installer& t) { t.accounts.reply("get_mihomo_core_url", Reply{.body = "{}", .head_delay = std::chrono::seconds(1)}); },
       "NODE_API_TIMEOUT"},
      {"HTTP error", [](Installer& t) { t.accounts.reply("get_mihomo_core_url", Reply{502, "bad gateway"}); },
       "NODE_API_HTTP_ERROR"},
      {"not JSON", [](Installer& t) { t.accounts.reply_json("get_mihomo_core_url", "<html>"); },
       "NODE_API_MALFORMED_RESPONSE"},
      {"no targets", [](Installer& t) { t.accounts.reply_json("get_mihomo_core_url", R"({"cores":{}})"); },
       "MIHOMO_CORE_RESPONSE_EMPTY"},
      {"unreachable", [](Installer& t) { t.accounts.stop(); }, "NODE_API_NETWORK_ERROR"},
  };
  for (const auto& c : cases) {
    app.clear_records();
    c.arrange(*this);
    const auto downloads_before = downloads.request_count();
    auto result = ensure();
    ASSERT_TRUE(result) << c.name << ": " << result.error().fmt_debug();
    EXPECT_EQ(result->at("state"), "skipped") << c.name;
    EXPECT_EQ(result->at("reason"), "core_check_failed") << c.name;
    // No digest was announced in these cases, so the result has to give that of the core on disk.
    EXPECT_EQ(result->at("sha256"), sha256_hex("old core")) << c.name;
    EXPECT_EQ(result->at("path"), core.string()) << c.name;
    EXPECT_EQ(result->at("error").at("code"), c.code) << c.name;
    EXPECT_EQ(states(), (std::vector<std::string>{"checking", "skipped"})) << c.name;
    EXPECT_EQ(downloads.request_count(), downloads_before) << c.name;
    EXPECT_EQ(read_bytes(core), "old core") << c.name;
  }
  nodeapi::testing::set_time_limit(std::nullopt);
}

// Without an installed core or a cached account there is nothing to go on with; a rejected key is never
// waved through.
TEST_F(Installer, AFailedCheckStaysAnErrorOtherwise) {
  const auto core = vpn_service::runtime_binary_path();
  struct Case {
    const char* name;
    bool core_installed, account_cached;
    FakeAccountService::Reply reply;
    const char* code;
  };
  // With both a core and a cached account a 502 ends as skipped, as the test above shows. The
  // first two rows take one of these away. The last has both and still fails, because a 403 means
  // the key was rejected and not that the check could not be made.
  const Case cases[] = {
      {"no core installed", false, true, {502, ""}, "NODE_API_HTTP_ERROR"},
      {"no cached account", true, false, {502, ""}, "NODE_API_HTTP_ERROR"},
      {"key rejected", true, true, {403, ""}, "KEY_INVALID"},
  };
  for (const auto& c : cases) {
    app.clear_records();
    // Both files are removed first, so a row starts from nothing and not from what the row before
    // left. remove returns false for a missing file and does not throw, so the first pass needs no
    // check.
    std::filesystem::remove(core);
    std::filesystem::remove(app.file("account-cache.json"));
    if (c.core_installed) {
      std::filesystem::create_directories(core.parent_path());
      std::ofstream(core) << "old core";
    }
    if (c.account_cached) app.write_file("account-cache.json", FakeAccountService::account_json());
    accounts.reply("get_mihomo_core_url", c.reply);
    auto result = ensure();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name;
    EXPECT_EQ(states().back(), "error") << c.name;
  }
}

TEST_F(Installer, FailedInstallCallRemovesTheStagedFileAndReportsItselfBeforeTheDispatcher) {
  // This takes the place of the handler from SetUp, which would have recorded the request and
  // written the core. The message in the reply must reach the caller as it stands, with the status
  // in the details.
  service.on("POST", "/v1/runtime/install", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(R"({"error":"install_failed","message":"The runtime could not be replaced"})", "application/json");
  });
  auto result = ensure();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The runtime could not be replaced");
  EXPECT_EQ(result.error().details->at("status"), 500);
  const json error{{"state", "error"}, {"progress", nullptr}, {"detail", "The runtime could not be replaced"}};
  const auto p = progress();
  ASSERT_GE(p.size(), 3u);
  EXPECT_EQ(p[p.size() - 3]["state"], "installing");
  EXPECT_EQ(p[p.size() - 2], error) << "the installer's own record";
  EXPECT_EQ(p.back(), error) << "then the dispatcher's";
  EXPECT_FALSE(std::filesystem::exists(runtimes() / "runtime.staged"));
  EXPECT_FALSE(std::filesystem::exists(vpn_service::runtime_binary_path()));
}

TEST_F(Installer, FailedStopBeforeTheInstallKeepsTheStagedFileAndTheStatus) {
  const auto core = vpn_service::runtime_binary_path();
  std::filesystem::create_directories(core.parent_path());
  std::ofstream(core) << "old core";
  service.running = true;
  // With a core installed and the VPN active, the runtime has to be stopped before the install.
  // This makes that stop fail, so the install request must not be sent.
  service.script("POST /v1/runtime/stop", {ScriptedReply{.status = 500, .body = R"({"error":"runtime_stop_failed","message":"no"})"}});
  app.state().set_vpn_active(true);
  app.state().set_vpn_status("connected", std::nullopt);
  // The whole status is kept for comparison: a stop that failed leaves the core running, so
  // showing it as disconnected would be wrong.
  const auto before = app.state().vpn_status();

  auto result = ensure();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "VPN_STOP_FAILED");
  // A failed install call removes the staged file, while a failed stop leaves it.
  EXPECT_TRUE(std::filesystem::exists(runtimes() / "runtime.staged")) << "kept for the next run to replace";
  EXPECT_TRUE(install_requests.empty());
  EXPECT_EQ(read_bytes(core), "old core");
  EXPECT_EQ(app.state().vpn_status(), before);
  EXPECT_TRUE(app.state().vpnActive.load());
  EXPECT_TRUE(app.payloads("vpn:onStatus").empty());
  EXPECT_EQ(states().back(), "error");
  // installing is reported before the stop is tried, so it is the state just before the error
  // although no install request went out.
  EXPECT_EQ(states()[states().size() - 2], "installing");
}

TEST_F(Installer, OversizedStreamIsCutAndRemoved) {
  download_reply = [](httplib::Response& res) {
    // The count lives in the lambda itself, which is why it is mutable. No length is sent, so the
    // client can notice the excess just by counting what it receives.
    res.set_chunked_content_provider("application/octet-stream", [sent = std::uint64_t{0}](size_t, httplib::DataSink& sink) mutable {
      static const std::string block(1 << 20, 'z');
      // The limit is tested before a block is added, so the body ends less than or exactly one
      // block of 1 MiB past kMaxDownloadBytes.
      if (sent > kMaxDownloadBytes) {
        sink.done();
        return true;
      }
      sent += block.size();
      return sink.write(block.data(), block.size());
    });
  };
  auto result = ensure();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::make("MIHOMO_RUNTIME_SIZE_INVALID", "The mihomo core download is too large",
                                           json{{"maxBytes", kMaxDownloadBytes}}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runtimes()), {}), 0) << "no download file remains";
}

// A download that breaks off keeps its partial file for this process's next try; the next start of the
// program, a process of its own, removes it.
TEST_F(Installer, APartialDownloadGoesAtTheNextStart) {
  download_reply = [](httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [sent = false](size_t, httplib::DataSink& sink) mutable {
      // Returning false makes the server drop the connection without the closing chunk, so the
      // client sees a broken body and not a short but complete one.
      if (sent) return false;  // the connection drops before the body ends
      sent = true;
      return sink.write("partial", 7);
    });
  };
  auto result = ensure();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Failed while reading the mihomo core download");
  // The data is collected under this name and not under runtime.staged, so an incomplete download
  // cannot be taken for a staged core.
  const auto part = download_path(runtimes() / "runtime.staged");
  ASSERT_TRUE(std::filesystem::exists(part));
  app::remove_write_leftovers(app);
  EXPECT_FALSE(std::filesystem::exists(part));
}

// Where the run is when the program begins to quit; each step is held open (the peer does not answer) until then.
enum class QuitAt { before_the_run, account_check, download, stop_before_install, install_call };

// Adds requests that stay open. held() sets arrived on the server's thread once the run has
// reached the step, then waits for released before it answers. Both flags are atomic because the
// test's thread works on the other side of them.
class InstallerQuit : public Installer, public ::testing::WithParamInterface<QuitAt> {
 public:
  void TearDown() override {
    // The quit ends the run but not the waiting handlers, which loop until this is set. It
    // therefore comes before the rest of the clean-up.
    released = true;
    Installer::TearDown();
  }

  FakePeer::Handler held() {
    return [this](const httplib::Request&, httplib::Response& res) {
      arrived = true;
      while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      res.status = 503;
    };
  }

  std::atomic<bool> arrived{false}, released{false};
};

TEST_P(InstallerQuit, EndsTheRunAtOnceAndLeavesNoCoreFileBehind) {
  const auto part = download_path(runtimes() / "runtime.staged");
  switch (GetParam()) {
    case QuitAt::before_the_run:
      // No peer is reached in this case, so the test sets arrived itself; otherwise the wait below
      // would run out and fail.
      app.state().shutdown.request_stop();
      arrived = true;
      break;
    case QuitAt::account_check:
      accounts.on("GET", FakeAccountService::kPath, held());
      break;
    case QuitAt::download:
      // A trickle: the first piece at once, then nothing more until the end.
      download_reply = [this](httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
          // The first call has offset 0 and sends 1000 of the 300000 bytes. The second has offset
          // 1000 and stays here, so the client is left in the middle of a body.
          if (offset > 0) {
            while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return false;
          }
          return sink.write(core_bytes.data(), 1000);
        });
      };
      break;
    case QuitAt::stop_before_install: {
      // A core on disk and an active VPN are what make the run send a stop before the install;
      // with neither, it would go straight to the install call.
      const auto core = vpn_service::runtime_binary_path();
      std::filesystem::create_directories(core.parent_path());
      std::ofstream(core) << "old core";
      app.state().set_vpn_active(true);
      service.on("POST", "/v1/runtime/stop", held());
      break;
    }
    case QuitAt::install_call:
      service.on("POST", "/v1/runtime/install", held());
      break;
  }

  // Declared before the thread that writes it, so it outlives the thread, and read after the join,
  // so it needs no lock.
  Result<json> result;
  std::jthread run([&] { result = ensure(); });
  // The download case has no held handler to set arrived. Its partial file on disk shows that the
  // first piece came through. The wait for either sign is bounded at 2000 * 5 ms = 10 s.
  const auto under_way = [&] { return GetParam() == QuitAt::download ? std::filesystem::exists(part) : arrived.load(); };
  for (int i = 0; i < 2000 && !under_way(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(under_way());
  if (GetParam() == QuitAt::account_check || GetParam() == QuitAt::download) {
    // Nothing is installed yet: a stop must not wait for the network.
    EXPECT_TRUE(app.state().vpnOperationLock.try_lock()) << "vpnOperationLock held across a request";
    // Given back at once, because the check after the run takes the lock again from this same
    // thread.
    app.state().vpnOperationLock.unlock();
  }
  const auto t0 = std::chrono::steady_clock::now();
  // In the before_the_run case this repeats a request already made. In the others the peer is
  // still silent, as released is set in TearDown, so a run that ends within the second ended
  // because of the stop and not because of an answer.
  app.state().shutdown.request_stop();
  run.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AppError::make("MIHOMO_RUNTIME_CANCELLED",
                                           "The mihomo core installation was cancelled: the program is quitting"));
  // A run cancelled early may not have created the folder. With the error_code the iterator then
  // equals the end and the count is 0, where the plain constructor would throw.
  std::error_code ec;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runtimes(), ec), {}), 0)
      << "no partial or staged core: the next start downloads again";
  EXPECT_TRUE(install_requests.empty());
  EXPECT_TRUE(app.state().vpnOperationLock.try_lock()) << "the stop before exit can go on";
  app.state().vpnOperationLock.unlock();
  if (GetParam() == QuitAt::before_the_run) {
    EXPECT_EQ(accounts.request_count(), 0u);
    EXPECT_EQ(downloads.request_count(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, InstallerQuit,
                         ::testing::Values(QuitAt::before_the_run, QuitAt::account_check, QuitAt::download,
                                           QuitAt::stop_before_install, QuitAt::install_call));

// A start or stop stuck on a silent service holds vpnOperationLock: the program ends 4 s into the quit while
// the verified core still waits for the lock, so the staged file must go when the quit begins.
TEST_F(Installer, QuitWhileTheInstallWaitsForTheOperationLockRemovesTheStagedCore) {
  // Taken before the run starts, so the download and the check go through but the install cannot
  // begin. The last record then stays at verifying, which is what the wait below looks for.
  std::unique_lock stuck(app.state().vpnOperationLock);
  Result<json> result;
  std::jthread run([&] { result = ensure(); });
  const auto verifying = [&] {
    const auto sent = progress();
    // back() on an empty list is undefined, and no record may have been sent yet, so emptiness is
    // tested first.
    return !sent.empty() && sent.back()["state"] == "verifying";
  };
  for (int i = 0; i < 2000 && !verifying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(verifying());

  app.state().shutdown.request_stop();
  const auto staged = runtimes() / "runtime.staged";
  // The file has up to 200 * 5 ms = 1 s to disappear, and this thread holds the lock all that
  // time, so the removal cannot depend on getting it.
  for (int i = 0; i < 200 && std::filesystem::exists(staged); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(std::filesystem::exists(staged)) << "still there while the lock is held";

  // The lock has to be released before the join: the run may still be waiting for it, and the two
  // threads would then wait for each other.
  stuck.unlock();
  run.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, "MIHOMO_RUNTIME_CANCELLED");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runtimes()), {}), 0);
  EXPECT_TRUE(install_requests.empty());
}

}  // namespace
}  // namespace wexo::commands::runtime
