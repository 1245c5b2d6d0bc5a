/*
 * Streams the core into a partial file and renames it to the staged path once it is complete and
 * flushed. The file is created only when the first piece of the body arrives, so a refused or
 * failed request leaves an earlier partial file alone. The chunk callback stops the transfer by
 * returning false and leaves its reason in a shared variable, which is looked at before the
 * transfer's own error. The content is not verified here: ensure_runtime compares the checksum
 * afterwards.
 */
#include "commands/runtime/download.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include "http/transfer.hpp"
#include "commands/runtime/files.hpp"
#include "commands/runtime/progress.hpp"
#include "store/atomic_file.hpp"

namespace wexo::commands::runtime {
namespace fs = std::filesystem;


namespace {


AppError storage_error(std::string message, int err) {
  return reason_error("MIHOMO_RUNTIME_STORAGE_FAILED", std::move(message), store::errno_text(err));
}

AppError size_invalid(std::uint64_t size) {
  return AppError::make("MIHOMO_RUNTIME_SIZE_INVALID", "The mihomo core download size is invalid", json{{"size", size}});
}

// The partial file and the running total of one download.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  // Closes without deleting: after a failed transfer the partial file stays on disk unless
  // remove() was called.
  ~PartFile() { close(); }

  // Removes a leftover of this process and creates the file anew.
  Status create() {
    ::unlink(path_.c_str());
    // O_EXCL makes the open fail if the name exists again after the unlink, even as a symbolic
    // link, so nothing already there is written to. Mode 0600 gives access to the owner only.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) return std::unexpected(storage_error("Failed to create the mihomo runtime download file", errno));
    return {};
  }
  bool created() const { return fd_ >= 0; }

  Status write(std::string_view chunk) {
    // write() may accept less than asked: if 10 of 16 bytes are taken, the remaining 6 go out in
    // the next round. An interrupted call is simply repeated.
    while (!chunk.empty()) {
      const ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(storage_error("Failed to write the mihomo runtime download", errno));
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  Status flush_and_close() {
    const int rc = ::fsync(fd_);
    // Saved at once, because the close below may overwrite errno.
    const int err = errno;
    close();
    if (rc != 0) return std::unexpected(storage_error("Failed to flush the mihomo runtime download", err));
    return {};
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as gone, so a second close, such as the destructor's, cannot hit a
    // number the system has since given to another file.
    fd_ = -1;
  }
  void remove() {
    close();
    ::unlink(path_.c_str());
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int fd_ = -1;
};

std::optional<std::uint8_t> percent(std::uint64_t total, std::optional<std::uint64_t> size) {
  if (!size || *size == 0) return std::nullopt;
  // 50 of 200 bytes give 25. The cap keeps a finished download, or one larger than announced, at
  // 99; 100 is reported only once the core is ready. With the total limited to kMaxDownloadBytes,
  // the multiplication by 100 cannot overflow.
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(total * 100 / *size, 99));
}

}  // namespace

constexpr std::string_view kPartPrefix = "runtime.part-";

fs::path download_path(const fs::path& staged) {
  // The same folder as the staged file, hence normally the same file system, which rename() needs.
  // The process id keeps two processes from writing to one file.
  return staged.parent_path() / (std::string(kPartPrefix) + std::to_string(::getpid()));
}

bool is_partial_download(std::string_view file_name) {
  if (!file_name.starts_with(kPartPrefix)) return false;
  const auto pid = file_name.substr(kPartPrefix.size());
  // "runtime.part-4711" matches; "runtime.part-" and "runtime.part-12a" do not.
  return !pid.empty() && std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Status download_core(lib::AppHandle& app, const nodeapi::MihomoCoreArtifact& artifact, const fs::path& staged) {
  PartFile part(download_path(staged));
  std::uint64_t total = 0;
  std::optional<AppError> failure;  // set by the body callback before it stops the transfer

  http::TransferRequest request;
  request.url = artifact.url;
  request.timeout = kDownloadTimeLimit;
  request.redirects = http::Redirects::https_only;
  request.body_only_on_success = true;
  request.on_chunk = [&](std::string_view chunk, const http::Progress& progress) {
    // True only for the first chunk, as the file exists from then on.
    if (!part.created()) {
      // The head passed (the body of a non-2xx answer never reaches here); check its declared size first.
      if (progress.total && (*progress.total == 0 || *progress.total > kMaxDownloadBytes)) {
        failure = size_invalid(*progress.total);
        return false;
      }
      if (auto made = part.create(); !made) {
        failure = made.error();
        return false;
      }
    }
    total += chunk.size();
    // The declared size may be missing or wrong, so the bytes received are counted too. Checking
    // before the write keeps the file within the limit; exactly kMaxDownloadBytes still passes.
    if (total > kMaxDownloadBytes) {
      part.remove();
      failure = AppError::make("MIHOMO_RUNTIME_SIZE_INVALID", "The mihomo core download is too large",
                               json{{"maxBytes", kMaxDownloadBytes}});
      return false;
    }
    if (auto written = part.write(chunk); !written) {
      failure = written.error();
      return false;
    }
    // Measured against the size the artifact record gives, not the response's length; without such
    // a size the event carries no percentage.
    emit_runtime_progress(app, "downloading", percent(total, artifact.size));
    return true;
  };

  auto response = http::transfer(request);
  // Has to come first: a transfer stopped by the callback did not complete either, and the general
  // download error would hide the actual reason.
  if (failure) return std::unexpected(std::move(*failure));
  if (!response) {
    const auto& err = response.error();
    // Cancelled because the program is quitting: no other run of this process will remove the partial file.
    if (err.kind == http::TransferError::Kind::cancelled) part.remove();
    if (err.kind == http::TransferError::Kind::protocol_refused) {
      return fail("MIHOMO_RUNTIME_DOWNLOAD_FAILED", "The mihomo core download was redirected to an insecure URL");
    }
    // A successful status means the answer had begun and the body broke off; otherwise the request
    // itself failed.
    if (err.head_received && err.status >= 200 && err.status <= 299) {
      return std::unexpected(
          reason_error("MIHOMO_RUNTIME_DOWNLOAD_FAILED", "Failed while reading the mihomo core download", err.text));
    }
    return std::unexpected(reason_error("MIHOMO_RUNTIME_DOWNLOAD_FAILED", "Failed to download the mihomo core", err.text));
  }
  // An error status is a completed transfer, whose body the callback never saw, so it is
  // recognised only here.
  if (response->status < 200 || response->status > 299) {
    return fail("MIHOMO_RUNTIME_DOWNLOAD_FAILED", "The mihomo core download returned an error",
                json{{"status", response->status}});
  }
  if (!part.created()) {  // an empty body: nothing reached the callback
    // A declared length of zero is an error. With no declared length an empty file is created, so
    // that the flush has a descriptor to work on; the caller's checksum then judges it.
    if (response->content_length && *response->content_length == 0) return std::unexpected(size_invalid(0));
    if (auto made = part.create(); !made) return made;
  }
  // Flushed before the rename, so the staged name does not appear while the data may still be
  // unwritten.
  if (auto flushed = part.flush_and_close(); !flushed) return flushed;

  ::unlink(staged.c_str());
  if (::rename(part.path().c_str(), staged.c_str()) != 0) {
    // Saved before remove(), whose system calls may change errno.
    const int err = errno;
    part.remove();
    return std::unexpected(storage_error("Failed to stage the mihomo runtime", err));
  }
  return {};
}

}  // namespace wexo::commands::runtime
