// Test builds only: once the page has shown window `main`, measures "settings:get" round trips through the
// page's real host object and writes the result as JSON to the file named by WEXO_TEST_PROBE.
#pragma once

#ifdef WEXO_TEST_SEAMS

namespace wexo::host {

class HostApp;
void start_test_probe(HostApp& app);

}  // namespace wexo::host

#endif
