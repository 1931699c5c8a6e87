#include "transport/posix_io.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace vq::posix {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

std::string errno_text(int error_number) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    return ::strerror_r(error_number, buffer, sizeof buffer);
}

WaitResult wait_for(int fd, short events, Millis timeout, Clock& clock) {
    const MonoTime start = clock.now();
    for (;;) {
        auto left = timeout - std::chrono::duration_cast<Millis>(clock.since(start));
        auto left_ms = std::clamp<Millis::rep>(left.count(), 0, INT_MAX);
        pollfd entry{.fd = fd, .events = events, .revents = 0};
        int ready = ::poll(&entry, 1, int(left_ms));
        if (ready > 0) return {Readiness::ready, entry.revents, 0};
        if (ready == 0) return {Readiness::timed_out, 0, 0};
        if (errno != EINTR) return {Readiness::failed, 0, errno};
    }
}

}  // namespace vq::posix
