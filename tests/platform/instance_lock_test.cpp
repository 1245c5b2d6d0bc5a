/*
 * Checks on real temporary folders that a data folder has one primary InstanceLock at a time, and
 * that a later one on the same folder becomes secondary and can ask the primary to show itself.
 * The locks live side by side in this one process, so the order of construction and the lifetime
 * of the objects decide the roles. A request goes from notify_primary on the secondary to
 * accept_request on the primary, which has to be polled meanwhile. TempRoot is declared before the
 * locks, so the folder is removed after they are gone.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/instance_lock.hpp"

namespace wexo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Role = InstanceLock::Role;

struct TempRoot {
  fs::path path;
  TempRoot() {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string and not a
    // literal.
    std::string tmpl = (fs::temp_directory_path() / "wexo-instance-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// lstat describes the entry itself, so a symbolic link cannot pass for the socket or folder behind
// it. If it fails, the zeroed st gives mode 0 and the caller's permission check fails as well.
mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode;
}

TEST(InstanceLock, EverySpellingOfOneFolderMeetsTheSameLock) {
  TempRoot root;
  const fs::path data = root.path / "share" / "app";
  fs::create_directories(data);
  fs::create_directory_symlink(root.path / "share", root.path / "link");
  struct Case {
    const char* name;
    fs::path other;
  };
  const Case cases[] = {
      {"the same path", data},
      {"a trailing dot", data / "."},
      {"a detour through ..", root.path / "share" / ".." / "share" / "app"},
      {"through a symbolic link", root.path / "link" / "app"},
      {"relative to the working folder", fs::relative(data)},
  };
  InstanceLock first(data);
  ASSERT_EQ(first.role(), Role::primary) << first.problem();
  // Each second lock is destroyed at the end of its pass while first lives on, so a secondary that
  // goes away must not free the lock for the next pass.
  for (const auto& c : cases) {
    InstanceLock second(c.other);
    EXPECT_EQ(second.role(), Role::secondary) << c.name;
  }
  InstanceLock elsewhere(root.path / "other");
  EXPECT_EQ(elsewhere.role(), Role::primary) << "another folder is another instance";
}

TEST(InstanceLock, TheFolderAndSocketArePrivateAndTheLockEndsWithItsHolder) {
  TempRoot root;
  // Neither level exists yet, so the 0700 below is the mode of a folder the lock created itself.
  const fs::path data = root.path / "new" / "app";
  {
    InstanceLock first(data);
    ASSERT_EQ(first.role(), Role::primary) << first.problem();
    EXPECT_TRUE(first.problem().empty()) << first.problem();
    EXPECT_GE(first.listen_fd(), 0);
    EXPECT_EQ(mode_of(data) & 0777, 0700u);
    EXPECT_TRUE(S_ISSOCK(mode_of(data / "instance.sock")));
    EXPECT_EQ(mode_of(data / "instance.sock") & 0777, 0600u);
    EXPECT_EQ(mode_of(data / "instance.lock") & 0777, 0600u);
  }
  EXPECT_FALSE(fs::exists(data / "instance.sock"));
  // A socket left by a holder that was killed is replaced.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const auto path = (data / "instance.sock").string();
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // bind creates the file and close leaves it there. A plain bind to the same path would then
    // fail with EADDRINUSE, so the next holder has to clear it first.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  InstanceLock next(data);
  EXPECT_EQ(next.role(), Role::primary);
  EXPECT_TRUE(next.problem().empty()) << next.problem();
  EXPECT_GE(next.listen_fd(), 0);
}

TEST(InstanceLock, ASecondStartIsAnsweredByTheHolder) {
  TempRoot root;
  const fs::path data = root.path / "app";
  InstanceLock first(data);
  ASSERT_EQ(first.role(), Role::primary) << first.problem();
  // Nobody has asked yet, and the call must return none without blocking, or the polling loop
  // below could not be stopped.
  EXPECT_EQ(first.accept_request(), InstanceLock::Request::none);

  std::atomic<int> shows = 0;
  std::atomic<bool> stop = false;
  std::thread holder([&] {
    while (!stop) {
      if (first.accept_request() == InstanceLock::Request::show) ++shows;
      std::this_thread::sleep_for(5ms);
    }
  });
  // A spelling whose own path is far longer than a socket address allows still reaches it.
  fs::path long_way = data;
  // With /tmp as the temporary folder the base path has 29 characters and each pass adds the 7 of
  // /../app: 29 + 12 * 7 = 113.
  for (int i = 0; i < 12; ++i) long_way = long_way / ".." / data.filename();
  ASSERT_GT(long_way.string().size(), 108u);
  InstanceLock second(long_way);
  ASSERT_EQ(second.role(), Role::secondary);
  EXPECT_TRUE(second.notify_primary());
  stop = true;
  holder.join();
  EXPECT_EQ(shows, 1);
  EXPECT_FALSE(first.notify_primary()) << "the holder has nobody to ask";
}

TEST(InstanceLock, AHolderThatDoesNotAnswerIsNotWaitedForLong) {
  TempRoot root;
  const fs::path data = root.path / "app";
  InstanceLock first(data);
  ASSERT_EQ(first.role(), Role::primary);
  // Something that is no socket in the socket's place (the holder never answers through it).
  fs::remove(data / "instance.sock");
  std::ofstream(data / "instance.sock") << "";
  // first still lives and its lock file is untouched; just the way to reach it is gone.
  InstanceLock second(data);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(second.notify_primary());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(InstanceLock, WithoutAUsableFolderTheLockIsUnavailable) {
  TempRoot root;
  std::ofstream(root.path / "file") << "";
  struct Case {
    const char* name;
    fs::path dir;
  };
  for (const auto& c : {Case{"no folder", {}}, Case{"a file on the way", root.path / "file" / "app"}}) {
    InstanceLock lock(c.dir);
    EXPECT_EQ(lock.role(), Role::unavailable) << c.name;
    EXPECT_FALSE(lock.problem().empty()) << c.name;
    EXPECT_FALSE(lock.notify_primary()) << c.name;
  }
}

}  // namespace
}  // namespace wexo::platform
