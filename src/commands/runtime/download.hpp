// Streams the core artifact into the staging folder: runtime.part-<pid> while it arrives, runtime.staged
// once it is complete.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/error.hpp"
#include "nodeapi/aux_records.hpp"

namespace wexo::commands::runtime {

inline constexpr std::uint64_t kMaxDownloadBytes = 134'217'728;
inline constexpr std::chrono::seconds kDownloadTimeLimit{600};

// The partial download's path beside the staged one: runtime.part-<process id>.
std::filesystem::path download_path(const std::filesystem::path& staged);

// Whether a file name is one download_path gives, for any process id.
bool is_partial_download(std::string_view file_name);

// Downloads the artifact to `staged`, reporting "downloading" per written chunk. A transfer cancelled through
// http::CancelScope removes the partial file; other failures while reading keep it for the next run of this
// process, and the start-up sweep (app::remove_write_leftovers) removes what an ended process left.
Status download_core(lib::AppHandle& app, const nodeapi::MihomoCoreArtifact& artifact,
                     const std::filesystem::path& staged);


}  // namespace wexo::commands::runtime
