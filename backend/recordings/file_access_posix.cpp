// Saving and listing with the POSIX calls.
#include "recordings/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

#include "base/unique_fd.h"

namespace vq {

namespace {

std::string os_error_text(int error) {
    return std::generic_category().message(error);
}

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
                                                    UniqueFd& file) {
    static std::atomic<unsigned> counter{0};
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        auto path = folder / (".velquist-save-" + std::to_string(::getpid()) + "-" +
                              std::to_string(counter++) + ".tmp");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file.reset(fd);
            return path;
        }
        if (errno != EEXIST) return fail(system_failure(errno));
    }
    return fail(system_failure(EEXIST));
}

Status write_and_sync(UniqueFd file, std::string_view contents) {
    auto written = write_all(file.get(), contents);
    if (!written) return written;
    if (::fsync(file.get()) != 0) return fail(system_failure(errno));
    // Closed here, not when dropped, so that a late write error is seen.
    if (const int error = file.close(); error != 0) return fail(system_failure(error));
    return {};
}

// Makes the rename itself survive a power loss. The new file is complete
// under its name by now, so a failure here does not fail the save.
void sync_folder(const std::filesystem::path& folder) {
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) (void)::fsync(directory.get());
}

std::uint64_t milliseconds_since_epoch(const struct timespec& time) {
    if (time.tv_sec < 0) return 0;
    return std::uint64_t(time.tv_sec) * 1000 + std::uint64_t(time.tv_nsec) / 1000000;
}

// What `name` in `folder` is now, the link itself when it is one: fine to
// replace when absent or a regular file of the user's own.
Status check_replaceable(const std::filesystem::path& folder, std::string_view name) {
    struct stat info {};
    if (::lstat((folder / name).c_str(), &info) != 0)
        return errno == ENOENT ? Status{} : fail(system_failure(errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return fail(FailureKind::denied, "a file of that name exists that is not the user's own");
    return {};
}

}  // namespace

Result<bool> create_new_file(const std::filesystem::path& path) {
    // O_EXCL: an existing name fails, a symbolic link too, wherever it points.
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH));
    if (file) return true;
    if (errno == EEXIST) return false;
    return fail(system_failure(errno));
}

Status write_private_file(const std::filesystem::path& path, std::string_view contents) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                         S_IRUSR | S_IWUSR));
    if (!file) return fail(system_failure(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(system_failure(errno));
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1)
        return fail(FailureKind::denied, "not a file of the user's own");
    if (::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0 || ::ftruncate(file.get(), 0) != 0)
        return fail(system_failure(errno));
    return write_and_sync(std::move(file), contents);
}

Status replace_file_durably(const std::filesystem::path& folder, std::string_view name,
                            std::string_view contents) {
    if (auto replaceable = check_replaceable(folder, name); !replaceable) return replaceable;
    UniqueFd file;
    auto temporary = create_temporary_file(folder, file);
    if (!temporary) return std::unexpected(temporary.error());
    auto written = write_and_sync(std::move(file), contents);
    if (written && ::rename(temporary->c_str(), (folder / name).c_str()) != 0)
        written = fail(system_failure(errno));
    if (!written) {
        ::unlink(temporary->c_str());
        return written;
    }
    sync_folder(folder);
    return {};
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
