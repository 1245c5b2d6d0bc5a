// The data protection key as a file: 32 bytes, 0600, in a 0700 folder of the user's configuration area, apart
// from the application data. Used where no desktop keyring answers, and read once more to move an old file
// into the keyring.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/linux/protection_key.hpp"

namespace wexo::platform::protection {

// The key file's path. Test builds use a per-process temporary folder unless set_protection_key_dir says
// otherwise.
std::expected<std::filesystem::path, std::string> key_file_path();

// Reads the key; false when there is no file.
std::expected<bool, std::string> read_key_file(const std::filesystem::path& file, Key& key);

// Writes a new random key unless the file exists; never replaces one.
std::expected<void, std::string> create_key_file(const std::filesystem::path& file);

// Removes the file, and its folder when that is left empty.
std::expected<void, std::string> remove_key_file(const std::filesystem::path& file);

}  // namespace wexo::platform::protection
