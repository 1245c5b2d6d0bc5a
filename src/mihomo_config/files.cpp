/*
 * Puts configuration documents into the core's working folder, and applies or removes the pending
 * one. Writing and applying first make sure the folder exists, while removal works on whatever is
 * there. A failed step comes back under one shared code, with the reason and the path concerned in
 * its details.
 */
#include "mihomo_config/files.hpp"

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

#include "mihomo_config/errors.hpp"
#include "store/atomic_file.hpp"

namespace wexo::mihomo_config {
namespace {

// For steps on a single file; a failed folder creation reports its path under workDir instead of
// path.
AppError write_error(std::string_view message, const std::filesystem::path& path, std::string reason) {
  return AppError::make(std::string(errors::kWriteFailedCode), std::string(message),
                        json{{"path", path.string()}, {"reason", std::move(reason)}});
}

}  // namespace

Status create_work_dir(const std::filesystem::path& work_dir) {
  if (auto made = store::create_dirs(work_dir, 0700); !made) {
    return fail(std::string(errors::kWriteFailedCode), std::string(errors::kCreateDirMessage),
                json{{"reason", made.error()}, {"workDir", work_dir.string()}});
  }
  return {};
}

Result<std::filesystem::path> write_config_file(const std::filesystem::path& work_dir, std::string_view file_name,
                                                std::string_view text) {
  TRY(create_work_dir(work_dir));
  // file_name must be relative: joining an absolute path would discard work_dir.
  const auto target = work_dir / std::string(file_name);
  if (auto written = store::replace_file(target, text, 0600, 0700); !written) {
    return std::unexpected(write_error(errors::kWriteFileMessage, target, std::move(written.error().reason)));
  }
  return target;
}

Result<bool> apply_pending_config(const std::filesystem::path& work_dir) {
  TRY(create_work_dir(work_dir));
  const auto pending = work_dir / std::string(kPendingFileName);
  const auto config = work_dir / std::string(kConfigFileName);
  struct stat st{};
  if (::stat(pending.c_str(), &st) != 0) return false;
  // One rename over the old file: a crash leaves either document in place, never none.
  if (::rename(pending.c_str(), config.c_str()) != 0) {
    // Names the destination, config.yaml, as the path, not the pending file.
    return std::unexpected(write_error(errors::kApplyPendingMessage, config, store::errno_text(errno)));
  }
  // The rename lives in the directory, so the directory must be flushed too; otherwise a power
  // loss could bring the old entries back.
  store::fsync_dir(work_dir);
  return true;
}

Status remove_pending_config(const std::filesystem::path& work_dir) {
  const auto pending = work_dir / std::string(kPendingFileName);
  if (::unlink(pending.c_str()) != 0 && errno != ENOENT) {
    // errno becomes text while the arguments are evaluated, before the allocations in write_error
    // could change it.
    return std::unexpected(write_error(errors::kRemovePendingMessage, pending, store::errno_text(errno)));
  }
  return {};
}

}  // namespace wexo::mihomo_config
