/*
 * Feeds PageReloadBackoff the times at which the page was lost and compares the reload delays it
 * returns, all in milliseconds.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "window/page_reload.hpp"

namespace wexo::window {
namespace {

TEST(PageReloadBackoff, DelaysGrowWhileThePageKeepsDyingAndResetOnceItLived) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> losses_at;
    std::vector<std::uint64_t> delays;
  };
  // Last case: the loss at 10 waits 1000, so the reload falls at 1010. The loss at 61000 comes
  // 59990 later, just short of a minute, and the wait doubles to 2000.
  const Case cases[] = {
      {"a single loss reloads at once", {5000}, {0}},
      {"losses right after each reload double the wait up to a minute",
       {0, 10, 1020, 3030, 7040, 15050, 31060, 63070, 123080},
       {0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}},
      {"a page that lived a minute since its reload starts afresh", {0, 60000, 60010, 121010}, {0, 0, 1000, 0}},
      {"the wait itself is no calm: counted from the reload", {0, 10, 61000, 200000}, {0, 1000, 2000, 0}},
  };
  for (const auto& c : cases) {
    PageReloadBackoff backoff;
    std::vector<std::uint64_t> delays;
    for (auto at : c.losses_at) delays.push_back(backoff.page_lost(at));
    EXPECT_EQ(delays, c.delays) << c.name;
  }
}

}  // namespace
}  // namespace wexo::window
