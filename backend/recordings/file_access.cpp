// Reading a recording is the same on every system: base/'s reader, with
// the texts the recording commands give. Saving and listing are each
// system's own (file_access_<system>.cpp).
#include "recordings/file_access.h"

#include <cerrno>

#include "base/file_reader.h"

namespace vq {

namespace {

constexpr const char* NOT_REGULAR = "not a regular file";

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    auto read = read_whole_file(
        path, {.follow_symbolic_link = false, .max_bytes = max_bytes, .single_link = true});
    if (read) return std::move(read->bytes);
    const FileReadFailure& failure = read.error();
    switch (failure.problem) {
        case FileReadProblem::symbolic_link:
            return fail(FailureKind::bad_request, NOT_REGULAR);
        case FileReadProblem::several_links:
            return fail(FailureKind::bad_request, "the file has more than one name (a hard link)");
        case FileReadProblem::not_regular:
            if (failure.identity && failure.identity->is_directory())
                return fail(system_failure(EISDIR));
            return fail(FailureKind::bad_request, NOT_REGULAR);
        case FileReadProblem::too_large:
            return fail(FailureKind::bad_request,
                        "larger than " + std::to_string(max_bytes / (1024 * 1024)) +
                            " MiB, more than a recording can be");
        case FileReadProblem::cannot_open:
        case FileReadProblem::cannot_read:
            break;
    }
    return fail(system_failure(failure.error_number));
}

}  // namespace vq
