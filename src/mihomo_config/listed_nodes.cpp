/*
 * Keeps a JSON object that maps the SHA-256 of a configuration document to the node values it
 * lists. Recording rebuilds the object from the documents now on disk plus the new text, and
 * lookup hashes a file to find its entry. Recording comes before the document is written, so the
 * document is not on disk ahead of its record.
 */
#include "mihomo_config/listed_nodes.hpp"

#include <array>

#include "lib/json_strict.hpp"
#include "lib/json_text.hpp"
#include "lib/sha256.hpp"
#include "mihomo_config/errors.hpp"
#include "mihomo_config/files.hpp"
#include "store/atomic_file.hpp"

namespace wexo::mihomo_config {
namespace {

std::optional<std::string> file_digest(const std::filesystem::path& path) {
  auto text = store::read_file(path);
  // Two layers: the read itself may fail, or it may succeed without giving any text.
  if (!text || !*text) return std::nullopt;
  return lib::sha256_hex(**text);
}

// Digest -> node values; an unreadable or damaged file counts as holding no record.
json read_records(const std::filesystem::path& work_dir) {
  auto text = store::read_file(work_dir / std::string(kListedNodesFileName));
  if (!text || !*text) return json::object();
  auto value = json_strict::parse(**text);
  if (!value || !value->is_object()) return json::object();
  json_strict::forget_repeated_keys(*value);
  return std::move(*value);
}

}  // namespace

Status record_listed_nodes(const std::filesystem::path& work_dir, std::string_view text, std::vector<json> nodes) {
  // Lookup hashes the file's bytes, so text must be exactly what is written afterwards.
  const auto digest = lib::sha256_hex(text);
  if (!digest) {
    return fail(std::string(errors::kWriteFailedCode), std::string(errors::kWriteFileMessage),
                json{{"path", (work_dir / std::string(kListedNodesFileName)).string()},
                     {"reason", "SHA-256 is unavailable"}});
  }
  auto old = read_records(work_dir);
  json kept = json::object();
  // Both files may hold the same document, and so share one record.
  for (const auto name : std::array{kConfigFileName, kPendingFileName}) {
    const auto current = file_digest(work_dir / std::string(name));
    // Without the contains check, two identical files would make the second pass overwrite the
    // kept record with the value already moved out of old.
    if (current && !kept.contains(*current) && old.contains(*current)) kept[*current] = std::move(old[*current]);
  }
  // Set last, so the new nodes win when the same document is already on disk.
  kept[*digest] = json(std::move(nodes));
  TRY(write_config_file(work_dir, kListedNodesFileName, json_text::compact(kept)));
  return {};
}

std::optional<std::vector<json>> listed_nodes_of(const std::filesystem::path& work_dir, std::string_view file_name) {
  const auto digest = file_digest(work_dir / std::string(file_name));
  if (!digest) return std::nullopt;
  const auto records = read_records(work_dir);
  const auto it = records.find(*digest);
  // An entry that is not an array counts as no record.
  if (it == records.end() || !it->is_array()) return std::nullopt;
  return std::vector<json>(it->begin(), it->end());
}

}  // namespace wexo::mihomo_config
