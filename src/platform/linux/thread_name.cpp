/*
 * Cuts the name first, because pthread_setname_np rejects an overlong name rather than shortening
 * it.
 */
#include "platform/thread_name.hpp"

#include <string>

#include <pthread.h>

namespace wexo::platform {

void set_current_thread_name(std::string_view name) {
  const std::string cut(name.substr(0, kMaxThreadNameBytes));
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace wexo::platform
