#pragma once
// The connections of the local server. One thread accepts them and reads
// every request in full, head and body, without blocking on any client; a
// worker thread gets a request only once all of it has arrived. So a client
// that sends a byte a second, or opens connections and sends nothing, costs
// a buffer and a socket but never a thread, and cannot hold back the page's
// own requests. Limits on sizes and times bound what any client can make
// the server hold:
//   - a request's head within HeadLimits, its body within what `admit`
//     allows (decided from the head alone, before the body is read);
//   - the whole request within `read_timeout` of its first byte (else 408),
//     an idle connection closed after `read_timeout`;
//   - at most `max_connections` at once: a new one pushes out the one
//     closest to its time-out;
//   - an answer written within `write_timeout`.
// Requests on one connection are answered one after the other, in order,
// pipelined ones included.
//
// A client that polls sends its next request as soon as it has read an
// answer. The worker that wrote the answer waits a moment for it on the same
// connection and answers it too when it arrives whole, so a polling page
// costs no hand-off between threads per request; whatever is less than a
// whole request goes back to the accepting thread and its limits.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/worker_pool.h"
#include "base/clock.h"
#include "base/result.h"
#include "server/body_budget.h"
#include "server/request_head.h"
#include "server/sockets.h"
#include "server/wake_event.h"

namespace vq {

struct ConnectionSettings {
    HeadLimits head{};
    std::chrono::milliseconds read_timeout{4000};
    std::chrono::milliseconds write_timeout{5000};
    // How long a refused request's remaining bytes are read and dropped, so
    // that closing does not reset the connection before the client has read
    // the refusal.
    std::chrono::milliseconds linger{1000};
    std::size_t max_connections = 128;
    std::size_t worker_threads = 8;
    std::size_t max_requests_per_connection = 10000;
    // How long the worker that answered a keep-alive request waits on that
    // connection for the next one (see ConnectionLoop::follow_up).
    std::chrono::milliseconds follow_up{50};
    // Bytes of request bodies held at once, received or announced, across
    // all connections; a request that would go beyond waits its turn (503).
    std::uint64_t pending_body_limit = 16 * 1024 * 1024;
};

// One whole request handed to a worker.
struct Exchange {
    int socket = -1;    // write the answer here (non-blocking: see write_all)
    RequestHead head;   // as checked and admitted
    std::string body;   // as long as the head announced
    bool last = false;  // the connection closes after this answer
    const SocketAddresses* addresses = nullptr;
};

// Writes all of `bytes` to a non-blocking socket, waiting at most `timeout`
// in all. False when the client did not take them in time or went away.
bool write_all(int socket, std::string_view bytes, std::chrono::milliseconds timeout);

// The whole answer for a refused request: the error envelope as JSON, with
// the headers every answer carries; HEAD answers leave the body out.
std::string refusal_answer(const Refusal& refusal, bool with_body);

class ConnectionLoop {
public:
    // Decides from a request's head and announced body length whether it
    // runs; a refusal is answered at once and the connection closed. Called
    // on the accepting thread and on workers alike.
    using Admit = std::function<std::optional<Refusal>(const RequestHead&, std::uint64_t)>;
    // Answers a request on a worker thread; false closes the connection.
    using Answer = std::function<bool(Exchange&)>;

    // Every deadline is read from `clock`; the waits themselves are real.
    ConnectionLoop(ConnectionSettings settings, Clock& clock, Admit admit, Answer answer);
    ~ConnectionLoop();
    ConnectionLoop(const ConnectionLoop&) = delete;
    ConnectionLoop& operator=(const ConnectionLoop&) = delete;

    // Opens the listening socket; returns its port (`port` 0 picks one).
    [[nodiscard]] Result<int> listen(const std::string& address, int port);
    // Serves until stop(); the requests being answered are finished first.
    void run();
    // From any thread, also before run().
    void stop();

private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;
    using TimePoint = MonoTime;

    void accept_all(TimePoint now);
    void make_room();
    void receive(const ConnectionPtr& connection, TimePoint now);
    enum class Progress { incomplete, refused, whole };
    Progress take_request(Connection& connection);
    void advance(const ConnectionPtr& connection, TimePoint now);
    Exchange next_exchange(Connection& connection);
    void dispatch(const ConnectionPtr& connection);
    void answer_on_worker(Connection& connection, Exchange exchange,
                          std::shared_ptr<BodyBudget::Reservation> body);
    bool follow_up(Connection& connection);
    void refuse(Connection& connection, const Refusal& refusal, bool with_body);
    void linger(Connection& connection, TimePoint now);
    void expire(TimePoint now);
    void take_back_returned(TimePoint now);
    void hand_back(ConnectionPtr connection);
    int poll_timeout(TimePoint now) const;
    void wake();

    ConnectionSettings settings_;
    Clock& clock_;
    Admit admit_;
    Answer answer_;
    OwnedSocket listen_fd_;
    Result<WakeEvent> wake_;
    Result<WakeEvent> stopped_;  // readable once stop() was called; never drained
    std::atomic<bool> stopping_{false};
    TimePoint accept_paused_until_{};
    BodyBudget body_budget_;  // before the connections that hold its room
    std::vector<char> receive_buffer_ = std::vector<char>(64 * 1024);
    std::vector<ConnectionPtr> connections_;  // the loop thread's own
    std::mutex returned_mutex_;
    std::vector<ConnectionPtr> returned_;  // answered by a worker, back to the loop
    WorkerPool workers_;
};

}  // namespace vq
