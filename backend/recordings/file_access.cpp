// Reading a recording is the same on every system: base/'s reader, with
// the texts the recording commands give. Saving and listing are each
// system's own (file_access_<system>.cpp).
#include "recordings/file_access.h"

#include <cerrno>
#include <system_error>

#include "base/file_reader.h"

namespace vq {

namespace {

constexpr const char* NOT_REGULAR = "not a regular file";

std::string os_error_text(int error) {
    return std::generic_category().message(error);
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path) {
    auto read = read_whole_file(path, {.follow_symbolic_link = false});
    if (read) return std::move(read->bytes);
    const FileReadFailure& failure = read.error();
    switch (failure.problem) {
        case FileReadProblem::symbolic_link:
            return fail(NOT_REGULAR);
        case FileReadProblem::not_regular:
            if (failure.identity && failure.identity->is_directory())
                return fail(os_error_text(EISDIR));
            return fail(NOT_REGULAR);
        case FileReadProblem::too_large:
            return fail(os_error_text(EFBIG));
        case FileReadProblem::cannot_open:
        case FileReadProblem::cannot_read:
            break;
    }
    return fail(os_error_text(failure.error_number));
}

}  // namespace vq
