// The reader on Windows, to the contract of file_reader.h. A symbolic link
// or a junction is what "symbolic link" refuses; other reparse points (cloud
// placeholders, deduplicated files) are ordinary files to the user and are
// read through. Devices and pipes are not regular. Win32 errors are turned
// into the nearest errno, which is what the callers word.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/file_reader.h"
#include "base/unique_fd.h"

namespace vq {

namespace {

constexpr DWORD CHUNK = 64 * 1024;
// Lets other programs keep the file open for writing, rename it or delete it during the read; a
// narrower mode would fail with a sharing violation when a writer already has it open.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Several Win32 codes share one errno: a file locked by another program reads as EACCES, like one
// without permission. Codes without a case become EIO.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

// FILE_BASIC_INFO times count 100 ns steps since 1601-01-01.
std::int64_t nanoseconds_since_epoch(const LARGE_INTEGER& time) {
    constexpr std::int64_t STEPS_1601_TO_1970 = 116444736000000000LL;
    // A time one second after the start of 1970 is 10'000'000 steps past the constant and gives
    // 1'000'000'000 ns.
    return (time.QuadPart - STEPS_1601_TO_1970) * 100;
}

// Character devices and pipes are answered from the handle type alone, before the queries meant
// for disk files. Their identity holds just the type, with size 0 and one link by default.
std::expected<FileIdentity, int> identity_of_handle(HANDLE file) {
    const DWORD type = ::GetFileType(file);
    if (type == FILE_TYPE_CHAR) return FileIdentity{.mode = _S_IFCHR};
    if (type == FILE_TYPE_PIPE) return FileIdentity{.mode = _S_IFIFO};
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (!::GetFileInformationByHandle(file, &info) ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times))
        return std::unexpected(errno_of(::GetLastError()));
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // The index and the size come as two 32-bit halves. The high half is widened before the shift,
    // so high 1 and low 2 give 0x100000002.
    return FileIdentity{
        .device = info.dwVolumeSerialNumber,
        .inode = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
        .size = std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
        .mode = std::uint32_t((directory ? _S_IFDIR : _S_IFREG) | _S_IREAD |
                              (read_only ? 0 : _S_IWRITE)),
        .links = info.nNumberOfLinks,
        .modified_ns = nanoseconds_since_epoch(times.LastWriteTime),
        .changed_ns = nanoseconds_since_epoch(times.ChangeTime),
    };
}

enum class Reparse { none, link, other };

// A link or a junction, as opposed to the reparse points the user sees as
// files.
Reparse reparse_of(HANDLE file) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag))
        return Reparse::none;
    // The tag has a meaning only when this attribute is set, so the attribute is tested first.
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return Reparse::none;
    const bool link =
        tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
    return link ? Reparse::link : Reparse::other;
}

// BACKUP_SEMANTICS lets a directory open, so that it is named as one.
HANDLE open_for_reading(const std::filesystem::path& path, DWORD access, bool at_link) {
    // With at_link the handle is for the link itself; without it the system goes through to the
    // target.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (at_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return ::CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::unexpected<FileReadFailure> failure(FileReadProblem problem, int error_number,
                                         std::optional<FileIdentity> identity = std::nullopt) {
    return std::unexpected(FileReadFailure{problem, error_number, identity});
}

// The handle under a descriptor of ours, so that it is closed on every path.
std::expected<UniqueFd, FileReadFailure> open_descriptor(const std::filesystem::path& path,
                                                         bool follow_symbolic_link) {
    // When links are not to be followed, the reparse point itself is opened, so that reparse_of
    // can see it instead of its target.
    HANDLE handle = open_for_reading(path, GENERIC_READ, !follow_symbolic_link);
    if (handle == INVALID_HANDLE_VALUE)
        return failure(FileReadProblem::cannot_open, errno_of(::GetLastError()));
    // On success the descriptor owns the handle, and closing it closes both; on failure the handle
    // is still ours and is closed by hand. The descriptor's text mode does not matter, because the
    // bytes are read with ReadFile.
    UniqueFd file(::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY));
    if (!file) {
        ::CloseHandle(handle);
        return failure(FileReadProblem::cannot_open, EMFILE);
    }
    // The second open for a placeholder passes true and skips this block, so the recursion goes
    // one level deep at most. The first descriptor is closed on return.
    if (!follow_symbolic_link) {
        const Reparse reparse = reparse_of(handle);
        if (reparse == Reparse::link) return failure(FileReadProblem::symbolic_link, ELOOP);
        // A placeholder: read what it stands for.
        if (reparse == Reparse::other) return open_descriptor(path, true);
    }
    return file;
}

std::expected<void, FileReadFailure> read_to_end(HANDLE file, std::size_t max_bytes,
                                                 const FileIdentity& identity, std::string& bytes) {
    char chunk[CHUNK];
    for (;;) {
        const std::size_t room = max_bytes - bytes.size();
        // Room is compared before one is added, because the default limit is the largest size_t.
        // The cast cannot cut anything off, as room + 1 is at most CHUNK here. With a limit of
        // 100'000 and a full first read of 65'536, the next asks for 34'465 bytes, one more than
        // allowed.
        const DWORD want = room >= CHUNK ? CHUNK : DWORD(room + 1);
        DWORD got = 0;
        if (!::ReadFile(file, chunk, want, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            // Some reads report the end as an error instead of as zero bytes; both end the loop
            // with success.
            if (error == ERROR_HANDLE_EOF) return {};
            return failure(FileReadProblem::cannot_read, errno_of(error), identity);
        }
        if (got == 0) return {};
        bytes.append(chunk, got);
        if (bytes.size() > max_bytes) return failure(FileReadProblem::too_large, 0, identity);
    }
}

}  // namespace

bool FileIdentity::is_regular() const {
    // The mode also holds permission bits, so the type is masked out before comparing.
    return (mode & _S_IFMT) == _S_IFREG;
}

bool FileIdentity::is_directory() const {
    return (mode & _S_IFMT) == _S_IFDIR;
}

std::expected<FileIdentity, int> identity_of_path(const std::filesystem::path& path) {
    // Asks for the attributes alone, so the contents need not be readable. Links are followed, as
    // the header promises.
    HANDLE handle = open_for_reading(path, FILE_READ_ATTRIBUTES, false);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(errno_of(::GetLastError()));
    // Any error is already stored in identity as an errno, so closing the handle cannot overwrite
    // it.
    auto identity = identity_of_handle(handle);
    ::CloseHandle(handle);
    return identity;
}

std::expected<FileContents, FileReadFailure> read_whole_file(const std::filesystem::path& path,
                                                             const FileReadOptions& options) {
    auto file = open_descriptor(path, options.follow_symbolic_link);
    if (!file) return std::unexpected(file.error());
    // The handle is borrowed from the descriptor, so file has to live until the last read.
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file->get()));
    auto identity = identity_of_handle(handle);
    if (!identity) return failure(FileReadProblem::cannot_read, identity.error());
    FileContents contents{.bytes = {}, .identity = *identity};
    // The type is checked before the size, since a device or pipe has size 0 here and would pass
    // the limit.
    if (!contents.identity.is_regular())
        return failure(FileReadProblem::not_regular, 0, contents.identity);
    if (options.single_link && contents.identity.links != 1)
        return failure(FileReadProblem::several_links, 0, contents.identity);
    // Saves reading a file already known to be too long; read_to_end enforces the limit again on
    // the bytes that really arrive.
    if (std::uint64_t(contents.identity.size) > options.max_bytes)
        return failure(FileReadProblem::too_large, 0, contents.identity);

    // A starting capacity only: a file that grows meanwhile still fits, as append enlarges the
    // string.
    contents.bytes.reserve(std::size_t(contents.identity.size));
    auto read = read_to_end(handle, options.max_bytes, contents.identity, contents.bytes);
    if (!read) return std::unexpected(read.error());
    return contents;
}

}  // namespace vq
