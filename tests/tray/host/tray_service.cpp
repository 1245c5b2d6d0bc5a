// The privileged VPN service for the tray check: the shared fake on an ephemeral 127.0.0.1 port, whose status
// request fails (503) until SIGUSR1, so a selection from the tray menu first fails and then goes through.
// Prints "PORT <n>" once it listens; runs until SIGTERM.
#include <signal.h>

#include <iostream>

#include "support/fake_vpn_service.hpp"

int main() {
  // Blocked here, so the server's threads inherit the mask and only sigwait sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  wexo::testing::FakeVpnService service;
  service.script("GET /v1/runtime/status", {{.status = 503, .body = R"({"error":"not ready"})"}});
  service.start();
  std::cout << "PORT " << service.port() << std::endl;
  for (int signal = 0; sigwait(&signals, &signal) == 0 && signal != SIGTERM;) {
    service.script("GET /v1/runtime/status", {{.body = R"({"running":false,"state":"stopped"})"}});
    std::cout << "UP" << std::endl;
  }
  return 0;
}
