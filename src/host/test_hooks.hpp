// Test builds only: hooks through which an outside driver (tests/journey) runs the real program against the
// fake peers. WEXO_TEST_CA_FILE names the CA the account service and the core download trust;
// WEXO_TEST_EVAL_DIR names a folder where the driver drops request.js, a function body that the host runs in
// window `main`, and gets reply.json back ({"request": the body, "value": text} or {..., "error": text});
// WEXO_TEST_PROTECTION_DIR names the folder of the data protection key, so that a second run of the program
// opens the key the first one stored (test builds otherwise keep it per process); WEXO_TEST_API_URL replaces
// the compiled-in account service endpoint, so each driver's peers listen on a port of their own.
#pragma once

#ifdef WEXO_TEST_SEAMS

namespace wexo::host {

class HostApp;
// Before the backend makes its first request.
void use_test_ca_file();
void use_test_protection_dir();
void use_test_api_url();
void start_test_eval(HostApp& app);

}  // namespace wexo::host

#endif
