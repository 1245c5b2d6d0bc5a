/*
 * Drives the start and state calls of vpn_service through system_service_manager() with a scripted
 * systemctl, so no real unit is touched. The fixture makes the script's folder the whole PATH. A
 * test puts the answer, exit code or hang into environment variables, makes its calls and then
 * reads the logged arguments back. Reading the log also deletes it, so a read covers just the
 * calls since the one before.
 */
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.hpp"
#include "platform/service_manager.hpp"
#include "vpn_service/service_control.hpp"
#include "vpn_service/service_settings.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"

namespace wexo::platform {
namespace {

namespace fs = std::filesystem;

// Compares whole lines, so "show" is not found inside a longer argument; text after the last
// newline is not counted.
int count_lines(const std::string& text, std::string_view line) {
  int n = 0;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) n += text.substr(at, nl - at) == line;
  return n;
}

// A systemctl on PATH that logs its arguments one per line and answers from the environment.
class Systemd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("wexo-systemctl-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto script = dir / "systemctl";
    // PATH holds just this folder, so the script gets by with shell built-ins and names sleep by
    // its full path. exec lets the sleep keep the script's pid, so killing that process ends the
    // hang. The arguments are logged before the hang, so a call that times out is still recorded.
    std::ofstream(script) << "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$FAKE_SYSTEMCTL_LOG\"; done\n"
                             "echo '--' >> \"$FAKE_SYSTEMCTL_LOG\"\n"
                             "[ -n \"$FAKE_SYSTEMCTL_HANG\" ] && exec /bin/sleep 30\n"
                             "printf '%b' \"$FAKE_SYSTEMCTL_OUT\"\n"
                             "exit \"${FAKE_SYSTEMCTL_RC:-0}\"\n";
    ::chmod(script.c_str(), 0755);
    env.set("PATH", dir.string());
    env.set("FAKE_SYSTEMCTL_LOG", (dir / "log").string());
    // With the variable unset the default unit name applies, which the state test looks for in the
    // log.
    env.unset(std::string(vpn_service::kServiceNameVar));
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string log() {
    std::string text = wexo::testing::read_bytes(dir / "log");
    fs::remove(dir / "log");
    return text;
  }

  wexo::testing::ScopedEnv env;
  fs::path dir;
};

TEST_F(Systemd, StateFromTheUnitsProperties) {
  struct Case {
    const char* out;
    const char* rc;
    ServiceState state;
  };
  // The doubled backslash leaves \n as two characters for printf '%b' in the script to turn into a
  // newline. The second row swaps the properties, because their order must not matter. An exit
  // code of 1 makes even a loaded and active unit unknown.
  const Case cases[] = {
      {"LoadState=loaded\\nActiveState=active\\n", "0", ServiceState::running},
      {"ActiveState=reloading\\nLoadState=loaded\\n", "0", ServiceState::running},
      {"LoadState=loaded\\nActiveState=inactive\\n", "0", ServiceState::stopped},
      {"LoadState=loaded\\nActiveState=failed\\n", "0", ServiceState::stopped},
      {"LoadState=loaded\\nActiveState=activating\\n", "0", ServiceState::stopped},
      {"LoadState=loaded\\nActiveState=deactivating\\n", "0", ServiceState::stopped},
      {"LoadState=not-found\\nActiveState=inactive\\n", "0", ServiceState::missing},
      {"LoadState=masked\\nActiveState=inactive\\n", "0", ServiceState::unknown},
      {"LoadState=loaded\\nActiveState=maintenance\\n", "0", ServiceState::unknown},
      {"LoadState=loaded\\nActiveState=active\\n", "1", ServiceState::unknown},
      {"", "0", ServiceState::unknown},
  };
  for (const auto& c : cases) {
    env.set("FAKE_SYSTEMCTL_OUT", c.out);
    env.set("FAKE_SYSTEMCTL_RC", c.rc);
    EXPECT_EQ(vpn_service::query_service_state(system_service_manager()), c.state) << c.out << " rc " << c.rc;
  }
  EXPECT_NE(log().find("show\n--property=LoadState,ActiveState\n--\nWexoVpnService.service\n"), std::string::npos);
}

TEST_F(Systemd, NamesTravelAsOneArgument) {
  env.set(std::string(vpn_service::kServiceNameVar), " -x; rm -rf / $(id) ");
  env.set("FAKE_SYSTEMCTL_OUT", "");
  env.set("FAKE_SYSTEMCTL_RC", "0");
  EXPECT_TRUE(vpn_service::start_service(system_service_manager()));
  // The first -- is an argument that ends the options, so a name with a leading dash is not read
  // as one; the second is the script's own separator. The outer spaces of the name are gone and
  // .service is added.
  EXPECT_EQ(log(), "start\n--no-block\n--no-ask-password\n--\n-x; rm -rf / $(id).service\n--\n");
  env.set("FAKE_SYSTEMCTL_RC", "5");
  EXPECT_FALSE(vpn_service::start_service(system_service_manager()));
}

TEST_F(Systemd, AHungSystemctlIsEndedAndCountsAsNoAnswer) {
  using namespace std::chrono_literals;
  testing::set_process_time_limit(200ms);
  env.set("FAKE_SYSTEMCTL_HANG", "1");
  env.set("FAKE_SYSTEMCTL_OUT", "");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(vpn_service::query_service_state(system_service_manager()), ServiceState::unknown);
  EXPECT_FALSE(vpn_service::start_service(system_service_manager()));
  const auto took = std::chrono::steady_clock::now() - t0;
  testing::set_process_time_limit(0ms);
  EXPECT_LT(took, 5s) << "both calls end at the limit, not with the 30 s hang";
  const auto calls = log();
  // One entry per call: a call that timed out is not tried again.
  EXPECT_EQ(count_lines(calls, "show"), 1) << calls;
  EXPECT_EQ(count_lines(calls, "start"), 1) << calls;
}

TEST_F(Systemd, WithoutSystemctlTheStateIsUnknown) {
  // This folder is not created, and the machine's own systemctl is out of reach too.
  env.set("PATH", (dir / "empty").string());
  EXPECT_EQ(vpn_service::query_service_state(system_service_manager()), ServiceState::unknown);
  EXPECT_FALSE(vpn_service::start_service(system_service_manager()));
}

}  // namespace
}  // namespace wexo::platform
