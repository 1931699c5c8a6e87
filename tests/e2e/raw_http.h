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

// A request as curl would write it to the server on `port`, with the launch
// secret that server printed unless told otherwise.
enum class Secret { sent, left_out };
std::string http_request(int port, std::string_view method, std::string_view target,
                         std::string_view more_header = "", std::string_view body = "",
                         Secret secret = Secret::sent);

class RawConnection {
public:
    // `receive_buffer` (bytes, 0 for the system's choice) sets how much of
    // the server's answers the system takes in for this client before the
    // server's writes stop.
    [[nodiscard]] static Result<RawConnection> open(int port, int receive_buffer = 0);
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

    // Sends `request` again and again until the system takes no more,
    // reading nothing: a client that pipelines requests and never reads the
    // answers. Returns how many went out whole or in part.
    std::size_t send_until_full(std::string_view request);

    // Reads at most `bytes` of what has arrived, waiting up to `wait_ms` for
    // the first; false once the server has closed.
    bool receive_at_most(std::size_t bytes, int wait_ms);
    std::size_t received_size() const { return received_.size(); }

private:
    explicit RawConnection(int fd) : fd_(fd) {}
    // Reads what has arrived; false once the server has closed or failed.
    bool receive(int wait_ms, std::size_t at_most = 65536);

    int fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

// One request on a new connection; its answer, or why none came.
[[nodiscard]] Result<RawAnswer> raw_exchange(int port, std::string_view request,
                                             std::chrono::milliseconds timeout);

}  // namespace vq::e2e
