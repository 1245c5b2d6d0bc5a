/*
 * Hashes a buffer with OpenSSL's one-shot digest call and spells the result through a hex writer
 * that appends to the caller's string.
 */
#include "lib/sha256.hpp"

#include <openssl/evp.h>

namespace wexo::lib {

void hex_lower(std::span<const unsigned char> bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
}

std::optional<std::string> sha256_hex(std::string_view bytes) {
  // Sized for OpenSSL's largest digest; len then tells how many bytes were filled, 32 for SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::string out;
  hex_lower({digest, len}, out);
  return out;
}

}  // namespace wexo::lib
