/*
 * Checks runtime file hashing, the preparation of the staging path and progress reporting, each
 * against a FakeApp that supplies the data folder, state and event log. Digests are compared with
 * a separate one-call OpenSSL hash of the same bytes. The storage and progress tests each cover a
 * normal run and a forced failure.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <openssl/sha.h>

#include "commands/runtime/files.hpp"
#include "commands/runtime/progress.hpp"
#include "lib/sha256.hpp"
#include "support/fake_app.hpp"

namespace wexo::commands::runtime {
namespace {
using testing::FakeApp;

std::string one_shot_sha256(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string out;
  lib::hex_lower(d, out);
  return out;
}

TEST(RuntimeFiles, DigestMatchesOneShotHashAcrossBlockBoundaries) {
  FakeApp app;
  std::filesystem::create_directories(app.data_dir());
  // The last size, 262151, leaves a 7-byte tail after two full runs of 131072; size 0 covers an
  // empty file.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{131072}, std::size_t{131072 * 2 + 7}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    const auto path = app.file("blob");
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // hashing; reopening truncates the previous round's content.
    std::ofstream(path, std::ios::binary) << bytes;
    auto digest = sha256_file(path);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, one_shot_sha256(bytes)) << size;
  }
  // Ties the helper to a fixed digest, so the comparisons above don't rest on the helper alone.
  EXPECT_EQ(one_shot_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  auto missing = sha256_file(app.file("nope"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos);
}

TEST(RuntimeFiles, StagingFolderIsMadeOnceAndReused) {
  FakeApp app;
  auto first = prepare_runtime_storage(app);
  ASSERT_TRUE(first) << first.error().fmt_debug();
  EXPECT_EQ(*first, app.data_dir() / "mihomo" / "runtimes" / "runtime.staged");
  EXPECT_TRUE(std::filesystem::is_directory(first->parent_path()));
  // Compares whole results, so the repeat call must succeed and give the same path.
  EXPECT_EQ(prepare_runtime_storage(app), first);

  FakeApp blocked;
  std::filesystem::create_directories(blocked.data_dir() / "mihomo");
  // A regular file takes the folder's name, so no directory can be made there.
  std::ofstream(blocked.data_dir() / "mihomo" / "runtimes") << "x";
  auto failed = prepare_runtime_storage(blocked);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "MIHOMO_RUNTIME_STORAGE_FAILED");
  EXPECT_EQ(failed.error().message, "Failed to prepare mihomo runtime storage");
}

TEST(RuntimeProgress, StoredAndEmitted) {
  FakeApp app;
  emit_runtime_progress(app, "downloading", 42);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0], (testing::Emitted{"runtime:onProgress", R"({"state":"downloading","progress":42,"detail":null})"}));
  EXPECT_EQ(app.state().lastRuntimeProgress.get(), (state::RuntimeProgress{"downloading", 42, std::nullopt}));

  // With the emit made to fail, the state must still change from "downloading" to "error".
  app.fail_emit = "runtime:onProgress";
  emit_runtime_progress(app, "error", std::nullopt, "boom");
  EXPECT_EQ(app.state().lastRuntimeProgress.get().state, "error") << "stored even when the page is gone";
}

}  // namespace
}  // namespace wexo::commands::runtime
