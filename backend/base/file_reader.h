#pragma once
// Reading a whole file that the user or the system may have replaced with
// something else: a FIFO (which would block), a device (which never ends), a
// directory or a symbolic link. Only regular files are read; the open never
// waits. Failures carry what went wrong and the errno, not a text: each
// caller words its own.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace vq {

// What a path named at one moment. Any write, truncation, chmod, rename or
// delete changes one of these (a new change time at least), so an equal
// identity means the same content, up to two changes inside one tick of the
// file system's clock that keep the size.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::uint32_t mode = 0;  // type and permission bits
    std::uint64_t links = 1;  // names the file has
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool is_regular() const;
    bool is_directory() const;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names now, through symbolic links, without
// opening it; the errno when it names nothing that can be looked at.
[[nodiscard]] std::expected<FileIdentity, int> identity_of_path(const std::filesystem::path& path);

struct FileReadOptions {
    // False: a symbolic link as the last component of the path is refused,
    // wherever it points (the file must be the folder's own).
    bool follow_symbolic_link = true;
    // A longer file fails with too_large; counted in bytes read, so a file
    // that grows while it is read, or whose size the system does not know
    // (/proc), is held to it too.
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
    // True: a file with more than one name (a hard link to it elsewhere) is
    // refused, so a folder's name cannot stand for a file of another folder.
    bool single_link = false;
};

enum class FileReadProblem {
    cannot_open,    // error_number says why
    symbolic_link,  // refused by follow_symbolic_link = false
    several_links,  // refused by single_link
    not_regular,    // a directory, FIFO, device or socket; identity says which
    too_large,      // more than max_bytes
    cannot_read,    // fstat or read failed; error_number says why
};

struct FileReadFailure {
    FileReadProblem problem = FileReadProblem::cannot_open;
    int error_number = 0;
    // Set once the file was opened: what it was, even when it was not read.
    std::optional<FileIdentity> identity;
};

struct FileContents {
    std::string bytes;
    // Taken from the open descriptor before the first read, so it describes
    // the bytes read unless the file changed meanwhile (which then shows as
    // a changed identity on the next look).
    FileIdentity identity;
};

[[nodiscard]] std::expected<FileContents, FileReadFailure> read_whole_file(
    const std::filesystem::path& path, const FileReadOptions& options = {});

}  // namespace vq
