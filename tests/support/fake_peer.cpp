#include "support/fake_peer.hpp"

#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <httplib.h>

namespace wexo::testing {
namespace {

[[noreturn]] void pki_failure(const char* what) { throw std::runtime_error(std::string("test PKI: ") + what); }

EVP_PKEY* make_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) pki_failure("key generation failed");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer and subject given here are what values such as "hash" are computed from, so the
  // certificate must already have its public key.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || !X509_add_ext(cert, ext, -1)) pki_failure("extension");
  // X509_add_ext stores a copy, so this one remains ours to free.
  X509_EXTENSION_free(ext);
}

// issuer == nullptr: self-signed CA.
X509* make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Starts an hour in the past, so a small clock difference does not make a new certificate not
  // yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  // Points into the certificate and is not freed separately. The common name must be added before
  // the issuer is set below, because a self-signed certificate copies its issuer from this name.
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  if (issuer) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    // Clients match the host against these entries. base_url() uses the IP address, which needs
    // the IP entry; a DNS entry would not match it.
    add_ext(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
  } else {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert, signer, NID_subject_key_identifier, "hash");
  }
  // Signed last, because the signature covers all the fields and extensions set above.
  if (!X509_sign(cert, issuer ? issuer_key : key, EVP_sha256())) pki_failure("signing failed");
  return cert;
}

void write_pem(const std::filesystem::path& path, X509* cert) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || !PEM_write_X509(f, cert)) pki_failure("cannot write a certificate");
  fclose(f);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for negative values, which a plain char above
    // 127 can have.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // With repeated headers, the first one in the logged order is returned.
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

TestPki& TestPki::instance() {
  // Built on first use, and only once even when several threads ask at the same time. Its folder
  // is removed at normal process exit.
  static TestPki pki;
  return pki;
}

TestPki::TestPki() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "wexo-pki-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) pki_failure("mkdtemp failed");
  dir_ = tmpl;
  EVP_PKEY* ca_key = make_key();
  X509* ca = make_cert(ca_key, "Wexo Test CA", nullptr, nullptr, 1);
  EVP_PKEY* key = make_key();
  X509* cert = make_cert(key, "127.0.0.1", ca, ca_key, 2);
  EVP_PKEY* other_key = make_key();
  // This authority signs nothing the server uses, so a client that trusts only other-ca.pem must
  // reject the server.
  X509* other = make_cert(other_key, "Wexo Other Test CA", nullptr, nullptr, 3);
  ca_file_ = dir_ / "ca.pem";
  other_ca_file_ = dir_ / "other-ca.pem";
  write_pem(ca_file_, ca);
  write_pem(other_ca_file_, other);
  // The server certificate carries its own copy of the issuer name and its signature, so the
  // authority's objects can go once both files are written.
  X509_free(ca);
  X509_free(other);
  EVP_PKEY_free(ca_key);
  EVP_PKEY_free(other_key);
  server_cert_ = cert;  // kept for the life of the process
  server_key_ = key;
}

TestPki::~TestPki() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

FakePeer::FakePeer(Scheme scheme) : scheme_(scheme) {
  // Gives dispatch() a handler to fall back on even when no route was registered.
  unmatched_ = [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/plain");
  };
}

FakePeer::~FakePeer() { stop(); }

void FakePeer::start(int port) {
  // Starting a running peer again does nothing, and the port argument is then ignored.
  if (server_) return;
  if (scheme_ == Scheme::https) {
    auto& pki = TestPki::instance();
    server_ = std::make_unique<httplib::SSLServer>(static_cast<X509*>(pki.server_cert()),
                                                   static_cast<EVP_PKEY*>(pki.server_key()));
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // One request per connection: the server closes it after the answer, so clients reconnect for
  // the next one and stop() has no idle connections to wait out.
  server_->set_keep_alive_max_count(1);
  // cpp-httplib also sets SO_REUSEPORT, with which a second peer on a fixed port (another run of the same test)
  // binds as well and the kernel splits the connections between the two: a peer must own its port or fail.
  server_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  if (port > 0) {
    // A fixed port that is taken becomes 0 here and ends in the exception below, as does a failed
    // automatic bind, which returns a negative value.
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : 0;
  } else {
    port_ = server_->bind_to_any_port("127.0.0.1");
  }
  if (port_ <= 0) {
    // Dropped before throwing, so server_ being set means a bound server, and a later start() can
    // try again.
    server_.reset();
    throw std::runtime_error("fake peer: cannot bind 127.0.0.1");
  }
  // The port is already bound, so only the accept loop moves to the thread. The wait below matters
  // for stop(), which has no effect on a server that is not running yet and would leave the join
  // waiting.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

void FakePeer::stop() {
  // Makes repeated calls harmless: derived destructors stop the peer early and the base destructor
  // calls this again.
  if (!server_) return;
  server_->stop();
  // Joined before the reset, because the thread is still inside the server object until listening
  // ends.
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string FakePeer::base_url() const {
  return std::string(scheme_ == Scheme::https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakePeer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  for (auto& route : routes_) {
    // Registering the same method and path again replaces the handler in its old position instead
    // of adding a second route that would never be reached.
    if (route.method == method && route.path == path) {
      route.handler = std::move(handler);
      return;
    }
  }
  routes_.push_back({std::move(method), std::move(path), std::move(handler)});
}

void FakePeer::on_unmatched(Handler handler) {
  std::lock_guard lock(mutex_);
  unmatched_ = std::move(handler);
}

void FakePeer::dispatch(const httplib::Request& req, httplib::Response& res) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    LoggedRequest entry{req.method, req.path, "", {}, req.body};
    // The query is kept as sent, still percent-encoded: "/api/client/?act=x" logs "act=x". Without
    // a "?" it stays empty.
    if (const auto q = req.target.find('?'); q != std::string::npos) entry.query = req.target.substr(q + 1);
    for (const auto& [k, v] : req.headers) entry.headers.emplace_back(k, v);
    // Logged before the handler runs, so a test can see a request whose answer is still being held
    // back.
    log_.push_back(std::move(entry));
    handler = unmatched_;
    for (const auto& route : routes_) {
      // An empty method matches any method. Paths must be equal, without the query, and the
      // earliest registered match wins.
      if ((route.method.empty() || route.method == req.method) && route.path == req.path) {
        handler = route.handler;
        break;
      }
    }
  }
  // Runs on a copy and without the lock, so a slow handler does not block other requests or the
  // test, and replacing its route meanwhile does not affect it.
  handler(req, res);
}

std::vector<LoggedRequest> FakePeer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t FakePeer::request_count() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

void FakePeer::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace wexo::testing
