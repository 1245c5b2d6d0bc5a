/*
 * Pins down how the client's settings are derived from environment variables and from files under
 * the ProgramData folder: base address, time limits, service name, control secret and core
 * executable. Each test sets or clears variables, calls the reader and compares, which works
 * because values are looked up on each call. The shared pattern is that values are trimmed and
 * that blank or malformed ones fall back to the next source or the default. The one state that
 * outlives a call is the warning about a missing secret file, which is given once per process.
 */
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "vpn_service/service_settings.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "vpn_process/paths.hpp"

namespace wexo::vpn_service {
namespace {

namespace fs = std::filesystem;
using wexo::testing::ScopedEnv;

class ServiceSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto name : {kServiceNameVar, kEndpointVar, kHostVar, kPortVar, kSecretVar, kRequestTimeoutVar,
                      kStopTimeoutVar}) {
      env.unset(std::string(name));
    }
    root = fs::temp_directory_path() / ("wexo-settings-" + std::to_string(::getpid()));
    // Removes what an earlier run with the same process id may have left behind.
    fs::remove_all(root);
    fs::create_directories(root / "Wexo");
    // The spaces are deliberate: every path test below then also checks that this variable is
    // trimmed.
    env.set("ProgramData", " " + root.string() + " ");
  }
  void TearDown() override { fs::remove_all(root); }

  // Replaces the whole file and closes it before returning, so the next read sees the new text. It
  // relies on the folder made in SetUp().
  void write_secret(const std::string& text) { std::ofstream(root / "Wexo" / "control.secret") << text; }

  ScopedEnv env;
  fs::path root;
};

TEST_F(ServiceSettings, BaseUrl) {
  struct Case {
    const char *endpoint, *host, *port, *url;
  };
  // A null pointer means unset. A usable endpoint wins over host and port and loses its trailing
  // slashes; a blank one counts as unset. A port may have a leading plus and must lie between 1
  // and 65535, so "65535" is kept while "65536", "0" and "80a" give 52931. The host is trimmed but
  // otherwise used as it stands.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "http://127.0.0.1:52931"},
      {nullptr, " ::host ", " +8080 ", "http://::host:8080"},
      {nullptr, "  ", "0", "http://127.0.0.1:52931"},
      {nullptr, nullptr, "-1", "http://127.0.0.1:52931"},
      {nullptr, nullptr, "65536", "http://127.0.0.1:52931"},
      {nullptr, nullptr, "80a", "http://127.0.0.1:52931"},
      {nullptr, nullptr, "+", "http://127.0.0.1:52931"},
      {nullptr, nullptr, "65535", "http://127.0.0.1:65535"},
      {" http://svc.local:9/base// ", "ignored", "1", "http://svc.local:9/base"},
      {"\t", "h", "2", "http://h:2"},
  };
  for (const auto& c : cases) {
    for (auto [name, value] : {std::pair{kEndpointVar, c.endpoint}, {kHostVar, c.host}, {kPortVar, c.port}}) {
      if (value) {
        env.set(std::string(name), value);
      } else {
        // Without this, a value from the previous row would leak into this one.
        env.unset(std::string(name));
      }
    }
    EXPECT_EQ(control_base_url(), c.url) << (c.endpoint ? c.endpoint : "") << "|" << (c.port ? c.port : "");
  }
}

TEST_F(ServiceSettings, TimeLimits) {
  struct Case {
    const char* value;
    std::uint64_t ms;
  };
  // Only digits with an optional plus are accepted, and zero counts as invalid. The largest 64-bit
  // value is kept, while one more overflows and gives the default of 5000.
  const Case cases[] = {{nullptr, 5000}, {"0", 5000},   {"-5", 5000},  {"1e3", 5000},         {"5s", 5000},
                        {"+", 5000},     {"+250", 250}, {" 42 ", 42},  {"18446744073709551615", UINT64_MAX},
                        {"18446744073709551616", 5000}};
  for (const auto& c : cases) {
    if (c.value) {
      env.set(std::string(kRequestTimeoutVar), c.value);
    } else {
      env.unset(std::string(kRequestTimeoutVar));
    }
    EXPECT_EQ(request_timeout_ms(), c.ms) << (c.value ? c.value : "<unset>");
  }
  // The stop limit has its own variable and default; the request limit left over from the last row
  // does not affect it.
  EXPECT_EQ(stop_timeout_ms(), 15000u);
  env.set(std::string(kStopTimeoutVar), "700");
  EXPECT_EQ(stop_timeout_ms(), 700u);
}

TEST_F(ServiceSettings, ServiceName) {
  EXPECT_EQ(service_name(), "WexoVpnService");
  env.set(std::string(kServiceNameVar), "  ");
  EXPECT_EQ(service_name(), "WexoVpnService");
  env.set(std::string(kServiceNameVar), " Other Name ");
  EXPECT_EQ(service_name(), "Other Name");
  // The byte 0xFF cannot occur in UTF-8, so the name is treated as unset.
  env.set(std::string(kServiceNameVar), "\xff");
  EXPECT_EQ(service_name(), "WexoVpnService");
}

TEST_F(ServiceSettings, AMissingSecretFileIsLoggedOncePerProcess) {
  // Another test in this process may already have used up the single warning, so it is re-armed
  // first.
  testing::forget_missing_secret_warning();
  wexo::testing::LogCapture log(kLogTarget);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(control_secret(), std::nullopt);
  EXPECT_EQ(log.count("[vpn] Failed to read Windows VPN service control secret at "), 1) << log.text();
  // A file that is there but unreadable is a fault of its own: said every time.
  write_secret("bad \xff utf8");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(control_secret(), std::nullopt);
  EXPECT_EQ(log.count("stream did not contain valid UTF-8"), 2) << log.text();
}

TEST_F(ServiceSettings, SecretSources) {
  EXPECT_EQ(control_secret(), std::nullopt);  // no file
  write_secret("\n  file-secret \r\n");
  EXPECT_EQ(control_secret(), "file-secret");
  // The file from the previous step is still there, so a blank variable falls through to it, and
  // the next step shows a filled one taking precedence.
  env.set(std::string(kSecretVar), "   ");
  EXPECT_EQ(control_secret(), "file-secret");
  env.set(std::string(kSecretVar), " var-secret ");
  EXPECT_EQ(control_secret(), "var-secret");
  env.unset(std::string(kSecretVar));
  // A file with nothing but whitespace counts as no secret, not as an empty one.
  write_secret(" \t\n");
  EXPECT_EQ(control_secret(), std::nullopt);
  write_secret("bad \xff utf8");
  EXPECT_EQ(control_secret(), std::nullopt);
  EXPECT_EQ(control_secret_path(), root / "Wexo" / "control.secret");
}

TEST_F(ServiceSettings, CoreExecutable) {
  const auto path = root / "Wexo" / "Runtimes" / "mihomo";
  EXPECT_EQ(runtime_binary_path(), path);
  // The path is computed whether or not the file exists; this second function is the one that
  // checks for it.
  auto missing = vpn_process::mihomo_binary_path();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "MIHOMO_BINARY_NOT_FOUND");
  EXPECT_EQ(missing.error().message, "mihomo binary not found for this platform");
  EXPECT_EQ(missing.error().details, json({{"path", path.string()}}));

  fs::create_directories(path);  // a folder of that name is no executable
  EXPECT_FALSE(vpn_process::mihomo_binary_path());
  // The folder has to go first, since a file cannot be created under a name that a folder holds.
  fs::remove(path);
  std::ofstream(path) << "core";
  EXPECT_EQ(vpn_process::mihomo_binary_path(), path);

  // A blank variable counts as unset, so the path starts from the built-in folder.
  env.set("ProgramData", "  ");
  EXPECT_EQ(runtime_binary_path(), fs::path("/var/lib/Wexo/Runtimes/mihomo"));
}

}  // namespace
}  // namespace wexo::vpn_service
