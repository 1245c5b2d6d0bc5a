/*
 * Decodes the service's small answers through field tables: each from_json hands its record table
 * to the strict JSON decoder, which runs one reader per field. A reader reports failure as a text
 * and success as an empty string. The last number in a record is the shortest array form it
 * accepts.
 */
#include "nodeapi/aux_records.hpp"

#include "lib/json_strict.hpp"

namespace wexo::nodeapi {
namespace js = json_strict;
namespace {

constexpr js::Field<GetAKeyResponse> kKeyFields[] = {
    {"key", true, [](const json& v, GetAKeyResponse& r) { return js::read_string(v, r.key); }},
};
constexpr js::Record<GetAKeyResponse> kKeyRecord{"struct GetAKeyResponse", kKeyFields, 1};

constexpr js::Field<ActionUrlResponse> kUrlFields[] = {
    {"url", true, [](const json& v, ActionUrlResponse& r) { return js::read_string(v, r.url); }},
};
constexpr js::Record<ActionUrlResponse> kUrlRecord{"struct ActionUrlResponse", kUrlFields, 1};

// Null clears the value. A number that fails to read leaves the old value in place and returns the
// reader's error text.
std::string read_optional_u64(const json& v, std::optional<std::uint64_t>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::uint64_t value = 0;
  auto err = js::read_u64(v, value);
  if (err.empty()) out = value;
  return err;
}

constexpr js::Field<MihomoCoreArtifact> kArtifactFields[] = {
    {"url", true, [](const json& v, MihomoCoreArtifact& a) { return js::read_string(v, a.url); }},
    {"sha256", true, [](const json& v, MihomoCoreArtifact& a) { return js::read_string(v, a.sha256); }},
    {"version", false, [](const json& v, MihomoCoreArtifact& a) { return js::read_optional_string(v, a.version); }},
    {"size", false, [](const json& v, MihomoCoreArtifact& a) { return read_optional_u64(v, a.size); }},
};
// An array may stop after url and sha256, hence 2; the order of the table is the order of the
// array.
constexpr js::Record<MihomoCoreArtifact> kArtifactRecord{"struct MihomoCoreArtifact", kArtifactFields, 2};

// All or nothing: the map is built aside and moved into the response only once every entry has
// decoded. One malformed artifact therefore fails the whole answer, even if the wanted target is
// fine.
std::string read_cores(const json& v, MihomoCoreResponse& r) {
  if (!v.is_object()) return js::invalid_type(v, "a map");
  std::map<std::string, MihomoCoreArtifact> cores;
  for (const auto& [target, entry] : v.items()) {
    if (target == js::kRepeatedKeys) continue;  // the parsed tree already holds the later entry
    auto artifact = js::decode(kArtifactRecord, entry);
    if (!artifact) return artifact.error();
    cores.emplace(target, std::move(*artifact));
  }
  r.cores = std::move(cores);
  return {};
}

constexpr js::Field<MihomoCoreResponse> kCoreFields[] = {
    {"cores", false, read_cores},
};
constexpr js::Record<MihomoCoreResponse> kCoreRecord{"struct MihomoCoreResponse", kCoreFields, 0};

}  // namespace

std::expected<GetAKeyResponse, std::string> GetAKeyResponse::from_json(std::string_view text) {
  return js::decode_text(kKeyRecord, text);
}

std::expected<ActionUrlResponse, std::string> ActionUrlResponse::from_json(std::string_view text) {
  return js::decode_text(kUrlRecord, text);
}

std::expected<MihomoCoreResponse, std::string> MihomoCoreResponse::from_json(std::string_view text) {
  return js::decode_text(kCoreRecord, text);
}

// No record table applies here, so only a parse error can fail. The parser's bookkeeping for
// repeated keys is dropped so that it doesn't remain in the value.
std::expected<AnyJsonValue, std::string> AnyJsonValue::from_json(std::string_view text) {
  auto value = TRY(js::parse(text));
  js::forget_repeated_keys(value);
  return AnyJsonValue{std::move(value)};
}

}  // namespace wexo::nodeapi
