#pragma once
// What a link needs of a serial port or a socket. Implementations: POSIX
// serial ports, TCP sockets, and in-memory streams wired to the simulator.
// The exchange code never knows which one it talks to.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vq {

enum class ReadOutcome {
    data,       // `count` bytes arrived (0 means the peer closed the stream)
    timed_out,  // the current time-out passed with nothing received
    error,      // anything else; `error` says what
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::timed_out;
    std::size_t count = 0;
    std::string error;
    // An error that is the device hanging up (a tty whose Bluetooth link or
    // USB cable went): the link is gone as surely as a closed socket.
    bool hung_up = false;

    // The peer closed the stream or the device hung up.
    bool closed() const { return hung_up || (outcome == ReadOutcome::data && count == 0); }
};

class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Waits at most the current time-out for the first byte and returns as
    // soon as at least one byte is there; it never waits to fill the buffer.
    virtual ReadResult read(char* buffer, std::size_t capacity) = 0;

    // Writes every byte: partial writes continue with the rest, interrupted
    // writes are retried, a write that takes zero bytes is an error.
    [[nodiscard]] virtual Status write_all(std::string_view bytes) = 0;

    // Waits until the written bytes have left the driver's buffer.
    [[nodiscard]] virtual Status flush() = 0;

    // The read time-out (on serial ports the write time-out too).
    [[nodiscard]] virtual Status set_timeout(Millis timeout) = 0;
    virtual Millis timeout() const = 0;
};

}  // namespace vq
