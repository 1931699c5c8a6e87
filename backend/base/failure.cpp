/*
 * Builds failures from errno values and derives variants of existing ones; a variant is a changed
 * copy, so the kind, diagnostics and raw answer carry over and the source stays as it was.
 */
#include "base/failure.h"

#include <cerrno>
#include <ostream>
#include <system_error>

namespace vq {

Failure Failure::prefixed(std::string_view step) const {
    Failure out = *this;
    out.text.insert(0, step);
    return out;
}

Failure Failure::titled(std::string_view envelope_title) const {
    Failure out = *this;
    out.title = envelope_title;
    return out;
}

namespace {

FailureKind file_failure_kind(int error) {
    switch (error) {
        case ENOENT:
            return FailureKind::not_found;
        case EACCES:
        case EPERM:
            return FailureKind::denied;
        // The name asked for cannot be read as a file, however often tried.
        case ENAMETOOLONG:
        case EISDIR:
            return FailureKind::bad_request;
        default:
            return FailureKind::storage;
    }
}

}  // namespace

// ENOENT gives not_found, while a code without a case, such as EIO, falls to storage; title and
// diagnostics stay empty.
Failure system_failure(int error) {
    return Failure{file_failure_kind(error), std::generic_category().message(error), {}, {}};
}

std::ostream& operator<<(std::ostream& out, const Failure& failure) {
    return out << failure.text;
}

}  // namespace vq
