#pragma once
// Every backend operation returns a value or a Failure (base/failure.h).
// Lower layers put their own step in front of the cause ("Read failed for
// 010C: ..."), keeping its kind; the routers put the route's envelope title
// on what reaches them. A failure names its kind where it is made: there is
// no kind that goes without saying.
#include <expected>
#include <string>

#include "base/failure.h"

namespace vq {

template <class T>
using Result = std::expected<T, Failure>;

// An operation that either succeeds with nothing to say or fails.
using Status = Result<void>;

inline std::unexpected<Failure> fail(FailureKind kind, std::string text) {
    return std::unexpected<Failure>(Failure{kind, std::move(text), {}, {}});
}

inline std::unexpected<Failure> fail(Failure failure) {
    return std::unexpected<Failure>(std::move(failure));
}

}  // namespace vq
