#pragma once
// Small pieces shared by the POSIX serial port and the TCP socket: an owned
// descriptor, waiting for readiness with a time-out, and errno as text.
#include <string>

#include "base/clock.h"
#include "transport/byte_stream.h"

namespace vq::posix {

// Closes the descriptor when dropped.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

std::string errno_text(int error_number);

inline ReadResult read_data(std::size_t count) {
    ReadResult result;
    result.outcome = ReadOutcome::data;
    result.count = count;
    return result;
}
inline ReadResult read_timed_out() {
    ReadResult result;
    result.outcome = ReadOutcome::timed_out;
    return result;
}
inline ReadResult read_error(std::string text) {
    ReadResult result;
    result.outcome = ReadOutcome::error;
    result.error = std::move(text);
    return result;
}

enum class Readiness { ready, timed_out, failed };

struct WaitResult {
    Readiness readiness = Readiness::timed_out;
    short revents = 0;
    int error_number = 0;  // set when failed
};

// Waits until `events` (POLLIN, POLLOUT) are possible or `timeout` passes.
// Signals do not shorten or lengthen the wait: after one, only what is left
// of the time-out (by `clock`) is waited again.
WaitResult wait_for(int fd, short events, Millis timeout, Clock& clock);

}  // namespace vq::posix
