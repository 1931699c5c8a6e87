/*
 * Reads a whole regular file through one descriptor. read_whole_file opens the path, takes the
 * identity from the descriptor, and refuses by type, link count and size before read_to_end copies
 * the bytes. Refusals after fstat carry that identity, so a caller can tell what was opened.
 * UniqueFd holds the descriptor across the early returns.
 */
#include "base/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace vq {

namespace {

constexpr std::size_t CHUNK = 64 * 1024;

// Widens the seconds before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
// 2'000'000'005.
std::int64_t nanoseconds_of(const timespec& time) {
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{
        .device = std::uint64_t(info.st_dev),
        .inode = std::uint64_t(info.st_ino),
        .size = std::int64_t(info.st_size),
        .mode = std::uint32_t(info.st_mode),
        .links = std::uint64_t(info.st_nlink),
        .modified_ns = nanoseconds_of(info.st_mtim),
        .changed_ns = nanoseconds_of(info.st_ctim),
    };
}

// Returning std::unexpected lets one helper serve functions whose success types differ.
std::unexpected<FileReadFailure> failure(FileReadProblem problem, int error_number,
                                         std::optional<FileIdentity> identity = std::nullopt) {
    return std::unexpected(FileReadFailure{problem, error_number, identity});
}

// Reads to the end, but never more than one byte past `max_bytes`: that byte
// is enough to know the file is too large.
std::expected<void, FileReadFailure> read_to_end(int fd, std::size_t max_bytes,
                                                 const FileIdentity& identity, std::string& bytes) {
    char chunk[CHUNK];
    for (;;) {
        // Cannot wrap below zero: the loop returns as soon as bytes grows past max_bytes.
        const std::size_t room = max_bytes - bytes.size();
        // Tests room before adding one, since the default limit is the largest size_t and room + 1
        // would wrap to 0. With a limit of 10 and nothing read, it asks for 11 bytes.
        const std::size_t want = room >= CHUNK ? CHUNK : room + 1;
        const ssize_t got = ::read(fd, chunk, want);
        if (got < 0) {
            // A signal came before any data did; nothing was lost, so the read is repeated.
            if (errno == EINTR) continue;
            return failure(FileReadProblem::cannot_read, errno, identity);
        }
        if (got == 0) return {};
        bytes.append(chunk, std::size_t(got));
        if (bytes.size() > max_bytes) return failure(FileReadProblem::too_large, 0, identity);
    }
}

}  // namespace

bool FileIdentity::is_regular() const {
    return S_ISREG(mode_t(mode));
}

bool FileIdentity::is_directory() const {
    return S_ISDIR(mode_t(mode));
}

std::expected<FileIdentity, int> identity_of_path(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(errno);
    return identity_of(info);
}

std::expected<FileContents, FileReadFailure> read_whole_file(const std::filesystem::path& path,
                                                             const FileReadOptions& options) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; regular files
    // ignore it.
    const int flags =
        O_RDONLY | O_NONBLOCK | O_CLOEXEC | (options.follow_symbolic_link ? 0 : O_NOFOLLOW);
    UniqueFd file(::open(path.c_str(), flags));
    if (!file) {
        // When links are followed, ELOOP means too many of them on the way, which is an ordinary
        // open failure.
        if (errno == ELOOP && !options.follow_symbolic_link)
            return failure(FileReadProblem::symbolic_link, errno);
        return failure(FileReadProblem::cannot_open, errno);
    }
    struct stat info {};
    // Asks the descriptor and not the path, which may name another file by now.
    if (::fstat(file.get(), &info) != 0) return failure(FileReadProblem::cannot_read, errno);
    FileContents contents{.bytes = {}, .identity = identity_of(info)};
    // The type comes before the link count, because a directory often has several links and would
    // be reported as several_links.
    if (!contents.identity.is_regular())
        return failure(FileReadProblem::not_regular, 0, contents.identity);
    if (options.single_link && contents.identity.links != 1)
        return failure(FileReadProblem::several_links, 0, contents.identity);
    // Refuses early what is already too long; read_to_end still counts, for files that grow or
    // report 0.
    if (std::uint64_t(info.st_size) > options.max_bytes)
        return failure(FileReadProblem::too_large, 0, contents.identity);

    contents.bytes.reserve(std::size_t(info.st_size));
    auto read = read_to_end(file.get(), options.max_bytes, contents.identity, contents.bytes);
    if (!read) return std::unexpected(read.error());
    return contents;
}

}  // namespace vq
