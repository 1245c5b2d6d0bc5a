// Base of the fake HTTP peers the tests run against: a cpp-httplib server on an ephemeral 127.0.0.1 port in
// its own thread, plain HTTP or HTTPS with a CA made at test time, a log of every request, and handlers that
// tests may add or replace while it runs.
//
// A derived peer that captures its own members in handlers must call stop() in its destructor.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace wexo::testing {

struct LoggedRequest {
  std::string method;
  std::string path;   // decoded path, as routed
  std::string query;  // the raw query text after '?', as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;  // ASCII case-insensitive
};

// A self-signed CA and a server certificate it issued for 127.0.0.1 and localhost, made once per process.
// ca_file() is a PEM file for the client; other_ca_file() is a CA that issued nothing (an untrusted peer).
class TestPki {
 public:
  static TestPki& instance();
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& other_ca_file() const { return other_ca_file_; }
  void* server_cert() const { return server_cert_; }  // X509*
  void* server_key() const { return server_key_; }    // EVP_PKEY*

 private:
  TestPki();
  ~TestPki();
  std::filesystem::path dir_, ca_file_, other_ca_file_;
  void* server_cert_ = nullptr;
  void* server_key_ = nullptr;
};

class FakePeer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  enum class Scheme { http, https };
  explicit FakePeer(Scheme scheme = Scheme::http);
  virtual ~FakePeer();
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  // Listens on 127.0.0.1 with an ephemeral port (or `port` when a peer must sit at a fixed address);
  // returns once connections are accepted.
  void start(int port = 0);
  // Stops serving and joins the server thread; safe to call twice.
  void stop();

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>" or "https://..."
  // The CA file a client must trust (HTTPS peers).
  std::filesystem::path ca_file() const { return TestPki::instance().ca_file(); }

  // Handles method + exact path ("" method: any). A later registration for the same pair replaces it.
  void on(std::string method, std::string path, Handler handler);
  // Requests no handler matches get this one (default: 404).
  void on_unmatched(Handler handler);

  std::vector<LoggedRequest> requests() const;
  std::size_t request_count() const;
  void clear_log();

 protected:
  void dispatch(const httplib::Request& req, httplib::Response& res);

 private:
  struct Route {
    std::string method, path;
    Handler handler;
  };

  Scheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  Handler unmatched_;
  std::vector<LoggedRequest> log_;
};

}  // namespace wexo::testing
