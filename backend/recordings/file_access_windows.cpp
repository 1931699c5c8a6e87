// Saving and listing with the Win32 calls, to the contract of file_access.h.
// Names are UTF-8 inside the program and UTF-16 to the system.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/windows_text.h"
#include "recordings/file_access.h"

namespace vq {

namespace {

using windows::error_text;
using windows::path_from_utf8;
using windows::to_utf8;

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct FindCloser {
    void operator()(HANDLE handle) const {
        if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
    }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

Status write_all(HANDLE file, std::string_view bytes) {
    constexpr std::size_t MAX_WRITE = 1 << 30;
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = DWORD(std::min(bytes.size(), MAX_WRITE));
        if (!::WriteFile(file, bytes.data(), size, &written, nullptr))
            return fail(FailureKind::storage, error_text(::GetLastError()));
        if (written == 0) return fail(FailureKind::storage, error_text(ERROR_WRITE_FAULT));
        bytes.remove_prefix(written);
    }
    return {};
}

// A new file of our own in `folder`. The leading dot keeps it out of the
// recordings list; CREATE_NEW makes sure no other file is ever written through.
Result<std::filesystem::path> create_temporary_file(const std::filesystem::path& folder,
                                                    UniqueHandle& file) {
    static std::atomic<unsigned> counter{0};
    constexpr int ATTEMPTS = 100;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        auto path = folder / (".velquist-save-" + std::to_string(::GetCurrentProcessId()) + "-" +
                              std::to_string(counter++) + ".tmp");
        HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file.reset(handle);
            return path;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return fail(FailureKind::storage, error_text(error));
    }
    return fail(FailureKind::storage, error_text(ERROR_FILE_EXISTS));
}

Status write_and_sync(UniqueHandle file, std::string_view contents) {
    auto written = write_all(file.get(), contents);
    if (!written) return written;
    if (!::FlushFileBuffers(file.get())) return fail(FailureKind::storage, error_text(::GetLastError()));
    // Closed here, not when dropped, so that a late write error is seen.
    if (!::CloseHandle(file.release())) return fail(FailureKind::storage, error_text(::GetLastError()));
    return {};
}

// FILETIME counts 100 ns steps since 1601-01-01.
std::uint64_t milliseconds_since_epoch(const FILETIME& time) {
    constexpr std::uint64_t STEPS_1601_TO_1970 = 116444736000000000ULL;
    const std::uint64_t steps = (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (steps < STEPS_1601_TO_1970) return 0;
    return (steps - STEPS_1601_TO_1970) / 10000;
}

// Absent, or a plain file: a link (reparse point) or folder of that name is
// not replaced.
Status check_replaceable(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return fail(FailureKind::denied, "a file of that name exists that is not the user's own");
    return {};
}

}  // namespace

Result<bool> create_new_file(const std::filesystem::path& path) {
    // CREATE_NEW fails on any existing name, a link included.
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() != INVALID_HANDLE_VALUE) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    return fail(FailureKind::storage, error_text(error));
}

// Files in the user's profile are the user's own by inheritance; the link
// checks are what this adds.
Status write_private_file(const std::filesystem::path& path, std::string_view contents) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE)
        return fail(FailureKind::storage, error_text(::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        return fail(FailureKind::storage, error_text(::GetLastError()));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || info.nNumberOfLinks != 1)
        return fail(FailureKind::denied, "not a file of the user's own");
    if (!::SetEndOfFile(file.get())) return fail(FailureKind::storage, error_text(::GetLastError()));
    return write_and_sync(std::move(file), contents);
}

Status replace_file_durably(const std::filesystem::path& folder, std::string_view name,
                            std::string_view contents) {
    if (auto replaceable = check_replaceable(folder / path_from_utf8(name)); !replaceable)
        return replaceable;
    UniqueHandle file(INVALID_HANDLE_VALUE);
    auto temporary = create_temporary_file(folder, file);
    if (!temporary) return std::unexpected(temporary.error());
    auto written = write_and_sync(std::move(file), contents);
    // WRITE_THROUGH: the rename is on the disk when the call returns.
    if (written && !::MoveFileExW(temporary->c_str(), (folder / path_from_utf8(name)).c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        written = fail(FailureKind::storage, error_text(::GetLastError()));
    if (!written) ::DeleteFileW(temporary->c_str());
    return written;
}

std::expected<std::vector<FolderEntry>, FolderError> list_folder(
    const std::filesystem::path& folder, const std::function<bool(std::string_view)>& keep) {
    using Step = FolderError::Step;
    WIN32_FIND_DATAW found{};
    UniqueFind search(::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0));
    if (search.get() == INVALID_HANDLE_VALUE)
        return std::unexpected(FolderError{Step::open, error_text(::GetLastError())});

    std::vector<FolderEntry> entries;
    for (;;) {
        std::string name = to_utf8(found.cFileName);
        if (keep(name)) {
            // The entry's own size and time: a link is not followed.
            const std::uint64_t size =
                (std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            entries.push_back(
                {std::move(name), size, milliseconds_since_epoch(found.ftLastWriteTime)});
        }
        if (!::FindNextFileW(search.get(), &found)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_FILES) return entries;
            return std::unexpected(FolderError{Step::read_entry, error_text(error)});
        }
    }
}

}  // namespace vq
