// Tells a test that some thread has read a file (opened it without writing and closed it), through inotify
// on the file's folder: a way to know that a flow has passed a read without a sleep.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace wexo::testing {

class FileReadWatch {
 public:
  explicit FileReadWatch(const std::filesystem::path& file);
  ~FileReadWatch();
  FileReadWatch(const FileReadWatch&) = delete;
  FileReadWatch& operator=(const FileReadWatch&) = delete;

  // Waits for the next read of the file since the watch began; false when none came within the limit.
  bool wait_read(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace wexo::testing
