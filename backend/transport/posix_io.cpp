/*
 * Bounds reads on POSIX descriptors by time and turns errno values into text. read_when_ready
 * waits through wait_for, does one read, and goes round again when that read finds nothing after
 * all. Both loops take their start time once and subtract what has elapsed, so retries share a
 * single time-out instead of renewing it.
 */
#include "transport/posix_io.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace vq::posix {

std::string errno_text(int error_number) {
    // Returning std::string copies the text before this local buffer goes away.
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in `buffer`.
    return ::strerror_r(error_number, buffer, sizeof buffer);
}

std::string last_error_text() {
    return errno_text(errno);
}

WaitResult wait_for(int fd, short events, Millis timeout, Clock& clock) {
    const MonoTime start = clock.now();
    for (;;) {
        // Elapsed time is cut to whole milliseconds: with a 240 ms time-out and a signal after
        // 100.7 ms, the next poll gets 140.
        auto left = timeout - std::chrono::duration_cast<Millis>(clock.since(start));
        // A negative value would make poll wait for ever; clamped to 0, it checks once and
        // returns.
        auto left_ms = std::clamp<Millis::rep>(left.count(), 0, INT_MAX);
        pollfd entry{.fd = fd, .events = events, .revents = 0};
        int ready = ::poll(&entry, 1, int(left_ms));
        if (ready > 0) return {Readiness::ready, entry.revents, 0};
        if (ready == 0) return {Readiness::timed_out, 0, 0};
        if (errno != EINTR) return {Readiness::failed, 0, errno};
    }
}

namespace {

ReadResult read_data(std::size_t count) {
    ReadResult result;
    result.outcome = ReadOutcome::data;
    result.count = count;
    return result;
}

ReadResult read_error(std::string text) {
    ReadResult result;
    result.outcome = ReadOutcome::error;
    result.error = std::move(text);
    return result;
}

}  // namespace

ReadResult read_when_ready(int fd, char* buffer, std::size_t capacity, Millis timeout, Clock& clock,
                           NonBlockingRead read_once, EndOfStream end_of_stream) {
    // A zero-size read can return 0, which the code below would take for end of stream.
    if (capacity == 0) return read_error("empty read buffer");
    const MonoTime start = clock.now();
    for (;;) {
        auto left = timeout - std::chrono::duration_cast<Millis>(clock.since(start));
        WaitResult wait = wait_for(fd, POLLIN, left, clock);
        if (wait.readiness == Readiness::timed_out) return ReadResult{};
        if (wait.readiness == Readiness::failed) return read_error(errno_text(wait.error_number));
        ssize_t count = read_once(fd, buffer, capacity);
        if (count > 0) return read_data(std::size_t(count));
        if (count == 0 && end_of_stream.is_error) {
            ReadResult hung_up = read_error(std::string(end_of_stream.hang_up_text));
            hung_up.hung_up = true;
            return hung_up;
        }
        if (count == 0) return read_data(0);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return read_error(errno_text(errno));
    }
}

}  // namespace vq::posix
