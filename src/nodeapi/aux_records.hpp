// The account service's small answers: a new key, an action link, and the proxy-core downloads per target.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace wexo::nodeapi {

struct GetAKeyResponse {
  std::string key;
  static std::expected<GetAKeyResponse, std::string> from_json(std::string_view text);
};

struct ActionUrlResponse {
  std::string url;
  static std::expected<ActionUrlResponse, std::string> from_json(std::string_view text);
};

struct MihomoCoreArtifact {
  std::string url;
  std::string sha256;
  std::optional<std::string> version;
  std::optional<std::uint64_t> size;
  bool operator==(const MihomoCoreArtifact&) const = default;
};

struct MihomoCoreResponse {
  std::map<std::string, MihomoCoreArtifact> cores;  // by target name; a repeated target keeps the later entry
  static std::expected<MihomoCoreResponse, std::string> from_json(std::string_view text);
};

// Answers whose content nobody reads ("activate", "reset"): any well-formed JSON document.
struct AnyJsonValue {
  json value;
  static std::expected<AnyJsonValue, std::string> from_json(std::string_view text);
};

}  // namespace wexo::nodeapi
