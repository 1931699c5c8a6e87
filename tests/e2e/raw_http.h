#pragma once
// HTTP over a plain loopback socket, byte for byte as the test writes it:
// for requests no well-behaved client sends (oversize heads, pipelined
// requests, bodies without a length, bytes that trickle in) and for watching
// when the server closes a connection.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "e2e/child_process.h"

namespace vq::e2e {

struct RawAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (any case), or "".
    std::string header(std::string_view name) const;
};

class RawConnection {
public:
    [[nodiscard]] static Result<RawConnection> open(int port);
    RawConnection(RawConnection&& other) noexcept;
    RawConnection& operator=(RawConnection&& other) noexcept;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection();

    // Sends `bytes`, reading what the server answers meanwhile. Stops early,
    // without failing, once the server has answered in full or closed: a
    // server that refuses a request need not read all of it.
    [[nodiscard]] Status send(std::string_view bytes, SteadyClock::time_point deadline);

    // The next `count` answers (HEAD answers carry no body: say which).
    [[nodiscard]] Result<std::vector<RawAnswer>> read_answers(std::size_t count,
                                                              SteadyClock::time_point deadline,
                                                              bool head = false);

    // Waits until the server has closed the connection; false at the deadline.
    bool wait_closed(SteadyClock::time_point deadline);

private:
    explicit RawConnection(int fd) : fd_(fd) {}
    // Reads what has arrived; false once the server has closed or failed.
    bool receive(int wait_ms);

    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

// One request on a new connection; its answer, or why none came.
[[nodiscard]] Result<RawAnswer> raw_exchange(int port, std::string_view request,
                                             std::chrono::milliseconds timeout);

}  // namespace vq::e2e
