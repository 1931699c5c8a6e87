#include "recordings/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

namespace vq {

namespace {

constexpr const char* NOT_REGULAR = "not a regular file";

std::string os_error_text(int error) {
    return std::generic_category().message(error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes now, so that a failing close (a late write error) is seen.
    Status close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail(system_failure(errno));
        return {};
    }

private:
    int fd_;
};

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(system_failure(errno));
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return {};
}

// A new file of our own in `folder`. The leading dot keeps it out of the
// recordings list; O_EXCL makes sure no other file is ever written through.
Result<std::filesystem::path> create_temporary_file(const std::filesystem::path& folder,
                                                    int& fd_out) {
    static std::atomic<unsigned> counter{0};
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        auto path = folder / (".velquist-save-" + std::to_string(::getpid()) + "-" +
                              std::to_string(counter++) + ".tmp");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_out = fd;
            return path;
        }
        if (errno != EEXIST) return fail(system_failure(errno));
    }
    return fail(system_failure(EEXIST));
}

Status write_and_sync(int fd, std::string_view contents) {
    FileDescriptor file(fd);
    auto written = write_all(file.get(), contents);
    if (!written) return written;
    if (::fsync(file.get()) != 0) return fail(system_failure(errno));
    return file.close();
}

// Makes the rename itself survive a power loss. The new file is complete
// under its name by now, so a failure here does not fail the save.
void sync_folder(const std::filesystem::path& folder) {
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.is_open()) (void)::fsync(directory.get());
}

std::uint64_t milliseconds_since_epoch(const struct timespec& time) {
    if (time.tv_sec < 0) return 0;
    return std::uint64_t(time.tv_sec) * 1000 + std::uint64_t(time.tv_nsec) / 1000000;
}

}  // namespace

Status replace_file_durably(const std::filesystem::path& folder, std::string_view name,
                            std::string_view contents) {
    int fd = -1;
    auto temporary = create_temporary_file(folder, fd);
    if (!temporary) return std::unexpected(temporary.error());
    auto written = write_and_sync(fd, contents);
    if (written && ::rename(temporary->c_str(), (folder / name).c_str()) != 0)
        written = fail(system_failure(errno));
    if (!written) {
        ::unlink(temporary->c_str());
        return written;
    }
    sync_folder(folder);
    return {};
}

Result<std::string> read_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. O_NOFOLLOW: a
    // symbolic link in the folder must not lead the read anywhere else.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.is_open()) {
        if (errno == ELOOP) return fail(FailureKind::bad_request, NOT_REGULAR);
        return fail(system_failure(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(system_failure(errno));
    if (S_ISDIR(info.st_mode)) return fail(system_failure(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail(FailureKind::bad_request, NOT_REGULAR);

    std::string contents;
    contents.reserve(std::size_t(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(system_failure(errno));
        }
        if (got == 0) return contents;
        contents.append(chunk, std::size_t(got));
    }
}

std::expected<std::vector<FolderEntry>, FolderError> list_folder(
    const std::filesystem::path& folder, const std::function<bool(std::string_view)>& keep) {
    using Step = FolderError::Step;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), &::closedir);
    if (!directory) return std::unexpected(FolderError{Step::open, os_error_text(errno)});

    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) {
            if (errno != 0)
                return std::unexpected(FolderError{Step::read_entry, os_error_text(errno)});
            return entries;
        }
        if (!keep(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(::dirfd(directory.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Deleted since the folder was read: it is no longer a recording.
            if (errno == ENOENT) continue;
            return std::unexpected(FolderError{Step::read_entry, os_error_text(errno)});
        }
        entries.push_back(
            {entry->d_name, std::uint64_t(info.st_size), milliseconds_since_epoch(info.st_mtim)});
    }
}

}  // namespace vq
