// The launch-at-login entry over a temporary autostart folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/autostart.hpp"
#include "support/files.hpp"

namespace wexo {
namespace {
namespace fs = std::filesystem;
using testing::read_bytes;

// Gives each test a folder of its own: the process id and test name in the path keep parallel runs
// apart. SetUp only deletes leftovers and does not create the folder, so a test starts with no
// autostart folder and must make one itself if it writes there directly.
class LoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("wexo-login-item-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
  }
  void TearDown() override { fs::remove_all(root); }

  // The default program path contains a blank, so even the plain test needs the quotes in the Exec
  // line.
  platform::LoginItem item(fs::path program = "/opt/Wexo App/wexo") {
    return platform::LoginItem(root / "autostart", "app.wexo.client", std::move(program));
  }
  // Returns the Exec line without its line break, or an empty string if there is none. The search
  // includes the preceding line break, so Exec= in the middle of a line does not match. In
  // "[D]\nExec=a\n" the match is at 3 and the next break at 10, which gives substr(4, 6),
  // "Exec=a".
  std::string exec_line(const fs::path& entry) {
    const auto text = read_bytes(entry);
    const auto at = text.find("\nExec=");
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  }

  fs::path root;
};

TEST_F(LoginItemTest, EnableWritesTheEntryAndDisableRemovesIt) {
  auto login = item();
  // is_enabled returns a result that may hold an error. Comparing it with false passes only if it
  // holds a value and that value is false, so a failed read would not slip through as off.
  EXPECT_EQ(login.is_enabled(), false) << "no folder, no entry";
  // The autostart folder does not exist yet, so enable has to create it too.
  ASSERT_TRUE(login.enable());
  EXPECT_EQ(login.entry_path(), root / "autostart" / "app.wexo.client.desktop");
  EXPECT_EQ(exec_line(login.entry_path()), R"(Exec="/opt/Wexo App/wexo")");
  EXPECT_EQ(login.is_enabled(), true);
  ASSERT_TRUE(login.disable());
  EXPECT_FALSE(fs::exists(login.entry_path()));
  EXPECT_EQ(login.is_enabled(), false);
  EXPECT_TRUE(login.disable()) << "nothing to remove is no failure";
}

TEST_F(LoginItemTest, ExecQuotesThePathThenEscapesItAsAStringValue) {
  // Inside quotes " ` $ \ take a backslash, % is doubled, then every backslash of the value is doubled.
  auto login = item(R"(/home/a "b" `c` $d \e 100%/wexo)");
  ASSERT_TRUE(login.enable());
  // The order of the two steps shows in the backslashes: the quote in the path becomes \" and then
  // \\", while the single backslash before e becomes two and then four. The percent sign is
  // doubled once, to 100%%.
  EXPECT_EQ(exec_line(login.entry_path()), R"(Exec="/home/a \\"b\\" \\`c\\` \\$d \\\\e 100%%/wexo")");
}

TEST_F(LoginItemTest, AnEntryTheUserSwitchedOffReadsAsOff) {
  struct Case {
    const char* name;
    const char* entry;
    bool enabled;
  };
  // Either key can switch the entry off. When a key is repeated the last one wins, and keys in
  // another group or on a comment line do not count. Blanks around the equals sign and a trailing
  // carriage return must not hide a value.
  const Case cases[] = {
      {"as written", "[Desktop Entry]\nType=Application\nExec=wexo\nX-GNOME-Autostart-enabled=true\n", true},
      {"hidden", "[Desktop Entry]\nExec=wexo\nHidden=true\n", false},
      {"GNOME switch off", "[Desktop Entry]\nExec=wexo\nX-GNOME-Autostart-enabled=false\n", false},
      {"blanks around =", "[Desktop Entry]\nExec=wexo\nHidden = true\n", false},
      {"CRLF lines", "[Desktop Entry]\r\nExec=wexo\r\nX-GNOME-Autostart-enabled=false\r\n", false},
      {"switched back on", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"hidden false", "[Desktop Entry]\nExec=wexo\nHidden=false\n", true},
      {"another group's key", "[Desktop Entry]\nExec=wexo\n[Desktop Action quit]\nHidden=true\n", true},
      {"a comment", "[Desktop Entry]\nExec=wexo\n# Hidden=true\n", true},
  };
  auto login = item();
  for (const auto& c : cases) {
    fs::create_directories(root / "autostart");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // is_enabled reads the file. Truncation drops the entry of the previous case.
    std::ofstream(login.entry_path(), std::ios::binary | std::ios::trunc) << c.entry;
    const auto read = login.is_enabled();
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(*read, c.enabled) << c.name;
  }
}

TEST_F(LoginItemTest, AnEntryThatCannotBeReadIsAnErrorNotOff) {
  auto login = item();
  // The child folder matters: a folder that is not empty cannot be read as a file, nor deleted by
  // a plain remove.
  fs::create_directories(login.entry_path() / "inside");  // a folder where the entry should be
  const auto read = login.is_enabled();
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find(login.entry_path().string()), std::string::npos) << read.error();
  EXPECT_FALSE(login.disable()) << "nor can it be removed";
}

}  // namespace
}  // namespace wexo
