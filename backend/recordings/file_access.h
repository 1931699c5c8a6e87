#pragma once
// The file-system operations behind the recording commands. Failure texts are
// the operating system's description of what went wrong, of the kind the
// error means for a file (system_failure); callers put the step in front.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq {

// Makes folder/name hold exactly `contents`. The text goes to a temporary
// file in the same folder, is flushed to the disk and then renamed over the
// name, so the name never shows a half-written file, even after a crash or
// a full disk. On failure the temporary file is removed and an existing file
// of that name is left as it was. Nothing is written through a link, and
// only a regular file of the user's own is replaced: a link, a folder or
// another user's file of that name fails as denied.
[[nodiscard]] Status replace_file_durably(const std::filesystem::path& folder,
                                          std::string_view name, std::string_view contents);

// Creates `path` as a new empty file of the user's own, never through a link
// or over anything already there (a dangling link included): false when
// something has that name.
[[nodiscard]] Result<bool> create_new_file(const std::filesystem::path& path);

// Makes `path` hold exactly `contents`, readable and writable by the user
// only. A link there is not followed, and an existing file is rewritten only
// when it is a regular file of the user's own with no other name.
[[nodiscard]] Status write_private_file(const std::filesystem::path& path,
                                        std::string_view contents);

// The whole content of a regular file. Other kinds of file fail instead of
// blocking (a FIFO) or never ending (a device), and so does a symbolic link
// in the last component, wherever it points, or a file with more than one
// name (a hard link): the file must be the folder's own. A file longer than
// `max_bytes` fails as too large, without being read.
[[nodiscard]] Result<std::string> read_regular_file(const std::filesystem::path& path,
                                                   std::size_t max_bytes);

struct FolderEntry {
    std::string name;  // as the file system has it (bytes, not necessarily UTF-8)
    std::uint64_t size = 0;
    std::uint64_t modified_ms = 0;  // since 1970-01-01 UTC; 0 for earlier times
};

struct FolderError {
    enum class Step { open, read_entry };
    Step step;
    std::string reason;
};

// The entries of `folder` whose name `keep` accepts, in the order the folder
// listing gives them. Size and time are those of the entry itself (symbolic
// links are not followed, files are not opened).
[[nodiscard]] std::expected<std::vector<FolderEntry>, FolderError> list_folder(
    const std::filesystem::path& folder, const std::function<bool(std::string_view)>& keep);

}  // namespace vq
