#pragma once
// Small pieces shared by the POSIX serial port and the TCP socket: waiting
// for readiness with a time-out, and errno as text. The descriptors
// themselves are base/unique_fd.h's.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "transport/byte_stream.h"

namespace vq::posix {

std::string errno_text(int error_number);
// The text of the current errno.
std::string last_error_text();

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

// One read that must not block (a non-blocking descriptor or flag).
using NonBlockingRead = ssize_t (*)(int fd, char* buffer, std::size_t capacity);

// What reading zero bytes means: the peer closed the stream (a socket), or
// the device hung up, which is an error with `hang_up_text` (a tty).
struct EndOfStream {
    bool is_error = false;
    std::string_view hang_up_text;
};

// The ByteStream read: waits at most `timeout` for input, then returns what
// one read gives. Spurious wake-ups and signals wait again for what is left.
ReadResult read_when_ready(int fd, char* buffer, std::size_t capacity, Millis timeout, Clock& clock,
                           NonBlockingRead read_once, EndOfStream end_of_stream);

}  // namespace vq::posix
