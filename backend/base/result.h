#pragma once
// Every backend operation returns a value or a failure text. Lower layers put
// their own step in front of the cause ("Read failed for 010C: ..."); the
// routers wrap what reaches them into the page's error envelope.
#include <expected>
#include <string>

namespace vq {

template <class T>
using Result = std::expected<T, std::string>;

// An operation that either succeeds with nothing to say or fails with a text.
using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

}  // namespace vq
