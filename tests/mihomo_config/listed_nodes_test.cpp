// The node records kept beside the configuration documents belong to the very document they were written
// with, wherever it moves, and to nothing else.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "mihomo_config/files.hpp"
#include "mihomo_config/listed_nodes.hpp"
#include "support/files.hpp"

namespace wexo::mihomo_config {
namespace {

namespace fs = std::filesystem;

class ListedNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("wexo-mc-listed-" + std::to_string(::getpid()));
    fs::remove_all(root);
    dir = root / "mihomo";
  }
  void TearDown() override { fs::remove_all(root); }

  // Writes a document as the writer does: its record first.
  void write(std::string_view file, const std::string& text, const std::vector<json>& nodes) {
    ASSERT_TRUE(record_listed_nodes(dir, text, nodes));
    ASSERT_TRUE(write_config_file(dir, file, text));
  }
  std::optional<std::vector<json>> of(std::string_view file) const { return listed_nodes_of(dir, file); }
  std::size_t records() const {
    return json::parse(testing::read_bytes(dir / "config.nodes.json")).size();
  }

  fs::path root, dir;
  const std::vector<json> running{json{{"node_id", 7}}, json{{"node_id", 9}}};
  const std::vector<json> waiting{json{{"node_id", 9}}, json{{"node_id", 12}}};
};

TEST_F(ListedNodes, FollowTheDocumentFromThePendingFileToTheConfiguration) {
  EXPECT_EQ(of(kConfigFileName), std::nullopt) << "no document";
  EXPECT_FALSE(fs::exists(dir / kPendingFileName));
  write(kConfigFileName, "running: 1\n", running);
  write(kPendingFileName, "waiting: 2\n", waiting);
  EXPECT_TRUE(fs::exists(dir / kPendingFileName));
  EXPECT_EQ(of(kConfigFileName), running);
  EXPECT_EQ(of(kPendingFileName), waiting);

  ASSERT_EQ(apply_pending_config(dir), true);
  EXPECT_FALSE(fs::exists(dir / kPendingFileName));
  EXPECT_EQ(of(kConfigFileName), waiting);

  // The next write keeps only the records of the documents on disk and its own.
  write(kPendingFileName, "newer: 3\n", running);
  EXPECT_EQ(records(), 2u);
  EXPECT_EQ(of(kConfigFileName), waiting);
}

// Whatever the two files hold (the same document, different ones, one missing), each keeps its record
// through the next writes.
TEST_F(ListedNodes, EveryDocumentOnDiskKeepsItsRecord) {
  const std::vector<json> other{json{{"node_id", 3}}};
  // The same document always lists the same nodes.
  const std::map<std::string, std::vector<json>> nodes_of{
      {"A", running}, {"B", other}, {"C", waiting}};
  struct Write {
    std::string_view file;
    const char* document;
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
    const char* config;   // the document config.yaml holds afterwards, nullptr: none
    const char* pending;  // likewise for config.pending.yaml
  };
  const Case cases[] = {
      {"pending equal to the configuration, then a new pending",
       {{kConfigFileName, "A"}, {kPendingFileName, "A"}, {kPendingFileName, "C"}}, "A", "C"},
      {"pending written equal to the configuration twice",
       {{kConfigFileName, "A"}, {kPendingFileName, "A"}, {kPendingFileName, "A"}}, "A", "A"},
      {"configuration rewritten equal to the pending file",
       {{kConfigFileName, "A"}, {kPendingFileName, "C"}, {kConfigFileName, "C"}, {kPendingFileName, "C"}}, "C", "C"},
      {"pending different, then a new pending",
       {{kConfigFileName, "A"}, {kPendingFileName, "B"}, {kPendingFileName, "C"}}, "A", "C"},
      {"no pending file", {{kConfigFileName, "A"}, {kConfigFileName, "C"}}, "C", nullptr},
      {"no configuration", {{kPendingFileName, "A"}, {kPendingFileName, "A"}, {kPendingFileName, "C"}}, nullptr, "C"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root);
    for (const auto& w : c.writes) {
      write(w.file, std::string("document: ") + w.document + "\n", nodes_of.at(w.document));
    }
    for (const auto& [file, document] : {std::pair{kConfigFileName, c.config}, std::pair{kPendingFileName, c.pending}}) {
      if (document) {
        EXPECT_EQ(of(file), nodes_of.at(document)) << c.name << ": " << file;
      } else {
        EXPECT_EQ(of(file), std::nullopt) << c.name << ": " << file;
      }
    }
  }
}

TEST_F(ListedNodes, ADocumentTheyWereNotWrittenWithHasNone) {
  write(kConfigFileName, "running: 1\n", running);
  struct Case {
    const char* name;
    const char* document;     // config.yaml afterwards
    const char* records;      // config.nodes.json afterwards; nullptr: left as written
  };
  const Case cases[] = {
      {"document changed by another writer", "running: 1\nextra: true\n", nullptr},
      {"records damaged", "running: 1\n", "{\"broken"},
      {"records not an object", "running: 1\n", "[]"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_config_file(dir, kConfigFileName, c.document));
    if (c.records) {
      ASSERT_TRUE(write_config_file(dir, kListedNodesFileName, c.records));
    }
    EXPECT_EQ(of(kConfigFileName), std::nullopt) << c.name;
  }
  // Damaged records are started afresh by the next write.
  write(kPendingFileName, "waiting: 2\n", waiting);
  EXPECT_EQ(of(kPendingFileName), waiting);
}

}  // namespace
}  // namespace wexo::mihomo_config
