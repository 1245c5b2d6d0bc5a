// A fake privileged service on a loopback port, the client pointed at it through its settings, and a fake
// service manager and clock for the waits.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "vpn_service/service_settings.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_service_manager.hpp"
#include "support/fake_vpn_service.hpp"
#include "support/scoped_env.hpp"

namespace wexo::testing {

// Sets up a working client and service pair by default; a test then changes only the setting it is
// about.
class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace vs = vpn_service;
    // Clears values inherited from the shell. The endpoint is not in the list because point_at()
    // overwrites it below.
    for (auto name : {vs::kServiceNameVar, vs::kHostVar, vs::kPortVar, vs::kSecretVar, vs::kRequestTimeoutVar,
                      vs::kStopTimeoutVar}) {
      env.unset(std::string(name));
    }
    // The process id keeps test processes running side by side out of each other's folders.
    program_data = std::filesystem::temp_directory_path() / ("wexo-service-" + std::to_string(::getpid()));
    std::filesystem::create_directories(program_data / "Wexo");
    env.set("ProgramData", program_data.string());
    // Client and fake must hold the same secret, or every request would be refused.
    env.set(std::string(vs::kSecretVar), "s3cret");
    service.require_secret("s3cret");
    service.start();
    // Comes after the start, as the endpoint needs the port the fake is listening on.
    point_at(service.port());
  }
  void TearDown() override { std::filesystem::remove_all(program_data); }

  void point_at(int port) {
    env.set(std::string(vpn_service::kEndpointVar), "http://127.0.0.1:" + std::to_string(port));
  }

  // Declared first and therefore destroyed last, after the fake service.
  ScopedEnv env;
  std::filesystem::path program_data;
  FakeVpnService service;
  FakeServiceManager manager;
  FakeClock clock;
};

inline ScriptedReply json_reply(int status, std::string body) {
  return ScriptedReply{.status = status, .content_type = "application/json", .body = std::move(body)};
}

}  // namespace wexo::testing
