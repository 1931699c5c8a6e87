#pragma once
// Files the page hands to the web view as a browser download (the fallback
// when saving a recording through the bridge fails) land in the same
// Downloads folder as the recordings, under the name the page chose; an
// existing file is never replaced.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vq::desktop {

// Creates `folder`/`suggested` as a new empty file, or "name (1).ext",
// "name (2).ext", ... when a name is taken, and answers its path. A name is
// taken by anything there, a dangling symbolic link included, so the
// download never writes through a link or over another file. Only the last
// path component of `suggested` counts; an empty one becomes "download".
[[nodiscard]] Result<std::filesystem::path> reserve_download_path(
    const std::filesystem::path& folder, std::string_view suggested);

// Sends every download of `context` to the Downloads folder.
void save_downloads_in_downloads_folder(WebKitWebContext* context);

}  // namespace vq::desktop
