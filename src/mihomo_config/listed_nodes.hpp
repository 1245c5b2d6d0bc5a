// The node records of the configuration documents in the core's working folder, kept beside them in
// config.nodes.json under the SHA-256 of each document's bytes. A record is only ever found for the very
// document it was written with, whichever file holds that document now (config.pending.yaml moves over
// config.yaml unchanged), so it cannot disagree with the document; a document without a record (an older
// writer, a lost file) has none.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace wexo::mihomo_config {

inline constexpr std::string_view kListedNodesFileName = "config.nodes.json";

// Before `text` is written as config.yaml or config.pending.yaml: records the raw node values the document
// lists, keeps the records of the documents both files hold now and drops the others.
Status record_listed_nodes(const std::filesystem::path& work_dir, std::string_view text, std::vector<json> nodes);

// The raw node values recorded for the document `file_name` holds; none when the file is absent or
// unreadable, or no record of that document is kept.
std::optional<std::vector<json>> listed_nodes_of(const std::filesystem::path& work_dir, std::string_view file_name);

}  // namespace wexo::mihomo_config
