// The peers the real program meets, in one process for the journey drivers: the account service on a port of
// its own (the program is pointed at it with WEXO_TEST_API_URL), an HTTPS download of the core, and the
// privileged VPN service whose start runs a fake core control API as the config.yaml it is given describes.
// ProgramData and WEXO_WINDOWS_SERVICE_CONTROL_SECRET come from the environment the driver shares with the
// program. Writes {"servicePort", "caFile", "apiUrl"} to <ready.json> once everything listens, and what it saw to
// <seen.json> after every install, start, stop and download (the account requests once it stops). SIGUSR1 takes
// the account service down (a user offline, or where the service is blocked); the rest runs on. SIGUSR2 switches
// slow answers on and off: the account service then answers "info" only after 10 s ("slowInfo" in <seen.json>
// while it does; a request already waiting keeps waiting when they go off) and counts those requests there
// ("slowInfoRequests") as they arrive. SIGHUP makes the privileged service hang: from then on it takes
// connections and never answers ("serviceHangs"). With --slow-core the core download trickles at about 1.5 KB/s
// ("downloads" counts the downloads begun, "downloadsDone" those sent whole). Runs until SIGTERM or SIGINT.
// Usage: wexo_journey_peers <ready.json> <seen.json> [--slow-core]
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <openssl/sha.h>
#include <yaml-cpp/yaml.h>

#include "vpn_service/service_settings.hpp"
#include "commands/runtime/files.hpp"
#include "lib/sha256.hpp"
#include "support/fake_account_service.hpp"
#include "support/fake_core_api.hpp"
#include "support/fake_vpn_service.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace wexo::testing;
namespace vpn_service = wexo::vpn_service;

namespace {

json node(std::int64_t id, const char* name) {
  return json{{"node_id", id},    {"node_name", name}, {"node_type", "vless"},
              {"connect_add", "198.51.100.7"}, {"node_port", 443}, {"pro_node", false}};
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string out;
  wexo::lib::hex_lower(d, out);
  return out;
}

// A parameter of a form-encoded query as sent (the journey's values need no decoding).
std::string query_value(const std::string& query, const std::string& name) {
  std::size_t pos = 0;
  while (pos <= query.size()) {
    const auto end = std::min(query.find('&', pos), query.size());
    const auto pair = query.substr(pos, end - pos);
    if (pair.starts_with(name + "=")) return pair.substr(name.size() + 1);
    pos = end + 1;
  }
  return "";
}

void write_json(const fs::path& path, const json& value) {
  const fs::path tmp = path.string() + ".tmp";
  std::ofstream(tmp) << value.dump(2);
  fs::rename(tmp, path);
}

// What the privileged service does with the core, kept for the driver.
class Runtime {
 public:
  explicit Runtime(fs::path seen) : seen_(std::move(seen)) { save(); }

  // Keys are recorded once each, so a request without one or with another shows.
  void account_request(const std::string& action, const std::string& key) {
    std::lock_guard lock(mutex_);
    state_["accountActions"].push_back(action);
    auto& keys = state_["keys"];
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    save();
  }
  void slow_info(bool on) {
    std::lock_guard lock(mutex_);
    state_["slowInfo"] = on;
    save();
  }
  void slow_info_request() {
    std::lock_guard lock(mutex_);
    state_["slowInfoRequests"] = state_.value("slowInfoRequests", 0) + 1;
    save();
  }
  void account_service_stopped() {
    std::lock_guard lock(mutex_);
    state_["accountServiceStopped"] = true;
    save();
  }
  void count(const char* what) {
    std::lock_guard lock(mutex_);
    state_[what] = state_.value(what, 0) + 1;
    save();
  }
  void flag(const char* what) {
    std::lock_guard lock(mutex_);
    state_[what] = true;
    save();
  }
  void installed(const fs::path& binary) {
    std::lock_guard lock(mutex_);
    state_["installed"] = binary.string();
    save();
  }
  // Reads the core configuration as the core would and serves its control API.
  std::string start(const fs::path& config) {
    YAML::Node doc;
    try {
      doc = YAML::LoadFile(config.string());
    } catch (const std::exception& e) {
      return std::string("unreadable config: ") + e.what();
    }
    const auto controller = doc["external-controller"].as<std::string>("");
    const auto secret = doc["secret"].as<std::string>("");
    const auto colon = controller.rfind(':');
    if (colon == std::string::npos || secret.empty()) return "no external-controller or secret";
    std::lock_guard lock(mutex_);
    core_.reset();
    try {
      core_ = std::make_unique<FakeCoreApi>(secret);
      core_->start(std::stoi(controller.substr(colon + 1)));
    } catch (const std::exception& e) {
      core_.reset();
      return std::string("cannot serve the controller: ") + e.what();
    }
    core_->upload = 4'200'000;
    core_->download = 73'000'000;
    state_["coreRunning"] = true;
    state_["starts"] = state_.value("starts", 0) + 1;
    state_["controller"] = controller;
    state_["proxyCount"] = doc["proxies"].size();
    save();
    return "";
  }
  void stop() {
    std::lock_guard lock(mutex_);
    if (core_) {
      state_["selections"] = json::array();
      for (const auto& s : core_->selections()) state_["selections"].push_back(s.group + "=" + s.name);
    }
    core_.reset();
    state_["coreRunning"] = false;
    state_["stops"] = state_.value("stops", 0) + 1;
    state_["lastStopAt"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    save();
  }

 private:
  void save() { write_json(seen_, state_); }

  fs::path seen_;
  std::mutex mutex_;
  json state_ = {{"accountActions", json::array()}, {"coreRunning", false}};
  std::unique_ptr<FakeCoreApi> core_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool slow_core = argc == 4 && std::string(argv[3]) == "--slow-core";
  if (argc != 3 && !slow_core) {
    std::cerr << "usage: wexo_journey_peers <ready.json> <seen.json> [--slow-core]\n";
    return 2;
  }
  // Signals are taken by sigwait below, not by whichever server thread happens to run.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGUSR1);
  sigaddset(&stop_signals, SIGUSR2);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto secret = vpn_service::control_secret();
  if (!secret) {
    std::cerr << "fake peers: set " << vpn_service::kSecretVar << "\n";
    return 2;
  }
  Runtime runtime(argv[2]);
  const std::string core_bytes = "#!/bin/sh\n# the journey's stand-in core; never run\n" + std::string(60000, 'c');

  std::atomic<bool> stopping{false};
  FakePeer downloads{FakePeer::Scheme::https};
  downloads.on("GET", "/mihomo", [&](const httplib::Request&, httplib::Response& res) {
    runtime.count("downloads");
    if (!slow_core) {
      runtime.count("downloadsDone");
      res.set_content(core_bytes, "application/octet-stream");
      return;
    }
    // 150 bytes every 100 ms; the whole core would take 40 s.
    res.set_content_provider(core_bytes.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (stopping.load()) return false;
                               std::this_thread::sleep_for(std::chrono::milliseconds(100));
                               const auto n = std::min<std::size_t>(length, 150);
                               if (!sink.write(core_bytes.data() + offset, n)) return false;
                               if (offset + n == core_bytes.size()) runtime.count("downloadsDone");
                               return true;
                             });
  });
  downloads.start();

  FakeVpnService service;
  service.require_secret(*secret);
  const auto authorized = [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == "Bearer " + *secret) return true;
    res.status = 401;
    res.set_content(R"({"error":"unauthorized","message":"A valid bearer secret is required."})", "application/json");
    return false;
  };
  const auto fail = [](httplib::Response& res, const std::string& message) {
    res.status = 500;
    res.set_content(json{{"error", "runtime_failed"}, {"message", message}}.dump(), "application/json");
  };
  service.on("POST", "/v1/runtime/install", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    const auto body = json::parse(req.body, nullptr, false);
    const auto source = body.is_object() ? body.value("sourcePath", "") : "";
    const auto target = vpn_service::runtime_binary_path();
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (source.empty() || !fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec)) {
      return fail(res, "cannot install " + source);
    }
    runtime.installed(target);
    res.set_content("{}", "application/json");
  });
  service.on("POST", "/v1/runtime/start", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    const auto body = json::parse(req.body, nullptr, false);
    if (auto error = runtime.start(body.is_object() ? body.value("configPath", "") : ""); !error.empty()) {
      return fail(res, error);
    }
    service.started_at = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::system_clock::now().time_since_epoch())
                                                         .count());
    service.running = true;
    res.set_content(R"({"ok":true})", "application/json");
  });
  service.on("POST", "/v1/runtime/stop", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    runtime.stop();
    service.running = false;
    res.set_content(R"({"running":false})", "application/json");
  });
  service.start();

  auto accounts = std::make_unique<FakeAccountService>(FakePeer::Scheme::https);
  const std::map<std::string, std::string> answers{
      {"info", FakeAccountService::account_json(
                   json::array({node(7, "Tokyo 1"), node(9, "Oslo"), node(12, "Lima")}).dump())},
      {"get_mihomo_core_url",
       json{{"cores",
             {{"linux-x64", {{"url", downloads.base_url() + "/mihomo"}, {"sha256", sha256_hex(core_bytes)}}}}}}
           .dump()}};
  std::atomic<bool> slow_info{false};
  accounts->on("GET", FakeAccountService::kPath, [&](const httplib::Request& req, httplib::Response& res) {
    const auto act = req.get_param_value("act");
    if (act == "info" && slow_info.load()) {
      runtime.slow_info_request();
      // Cut short when the peers stop, so the server's join does not wait for it.
      for (int i = 0; i < 200 && !stopping.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto it = answers.find(act);
    if (it == answers.end()) {
      res.status = 400;
      return;
    }
    res.set_content(it->second, "application/json");
  });
  write_json(argv[1], json{{"servicePort", service.port()}, {"caFile", accounts->ca_file().string()},
                           {"apiUrl", accounts->endpoint()}});
  std::cerr << "fake peers: account service " << accounts->endpoint() << ", VPN service " << service.base_url()
            << ", downloads " << downloads.base_url() << std::endl;

  // The program's account requests, for the driver: the action and the key that came along.
  const auto stop_accounts = [&] {
    if (!accounts) return;
    for (const auto& r : accounts->requests()) {
      runtime.account_request(query_value(r.query, "act"), query_value(r.query, "key"));
    }
    accounts.reset();
  };
  int signal = 0;
  while (sigwait(&stop_signals, &signal) == 0 && (signal == SIGUSR1 || signal == SIGUSR2 || signal == SIGHUP)) {
    if (signal == SIGHUP) {
      // Connections are still taken (the server's queue holds them once its threads all wait); none is answered.
      const auto hang = [&](const httplib::Request&, httplib::Response&) {
        while (!stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      };
      for (const char* route : {"GET /healthz", "GET /v1/runtime/status", "POST /v1/runtime/start",
                                "POST /v1/runtime/stop", "POST /v1/runtime/install"}) {
        const std::string r(route);
        service.on(r.substr(0, r.find(' ')), r.substr(r.find(' ') + 1), hang);
      }
      runtime.flag("serviceHangs");
      std::cerr << "fake peers: the privileged service hangs from now on" << std::endl;
      continue;
    }
    if (signal == SIGUSR2) {
      slow_info = !slow_info;
      runtime.slow_info(slow_info);
      std::cerr << "fake peers: the account service answers \"info\" " << (slow_info ? "after 10 s" : "at once")
                << " from now on" << std::endl;
      continue;
    }
    std::cerr << "fake peers: the account service stops" << std::endl;
    stopping = true;
    stop_accounts();
    runtime.account_service_stopped();
  }
  std::cerr << "fake peers: stopping on signal " << signal << std::endl;
  stopping = true;
  stop_accounts();
  service.stop();
  return 0;
}
