// File contents and digests as the tests compare them.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <openssl/sha.h>

#include "commands/runtime/files.hpp"
#include "lib/sha256.hpp"

namespace wexo::testing {

// The file's bytes; empty when it cannot be opened.
inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// SHA-256 of the bytes as 64 lower-case hex digits.
inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  lib::hex_lower(digest, out);
  return out;
}

}  // namespace wexo::testing
