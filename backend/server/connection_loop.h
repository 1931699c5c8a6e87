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
//   - the bodies received and not yet answered within `pending_body_limit`
//     together (else 503), and a body that stops arriving for `body_stall`
//     dropped with its room (408), so that clients that announce large
//     bodies and send them slowly or never do not keep real saves out;
//   - the whole request within `read_timeout` of its first byte (else 408),
//     an idle connection closed after `read_timeout`;
//   - at most `max_connections` at once: a new one pushes out the one
//     closest to its time-out;
//   - an answer the client does not take as fast as it is made is finished
//     by this thread too, without blocking: a worker never waits on a
//     client's socket. A client that takes nothing of it for `read_timeout`
//     loses the connection; one that reads slowly keeps it however long the
//     whole answer takes.
// Requests on one connection are answered one after the other, in order,
// pipelined ones included; the next one is read only once the answer before
// it has gone out in full.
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
    // Bytes of request bodies held at once across all connections, counted
    // as they arrive; a request that would go beyond waits its turn (503).
    std::uint64_t pending_body_limit = 16 * 1024 * 1024;
    // A body that makes no progress for this long (or `read_timeout`, when
    // shorter) is dropped.
    std::chrono::milliseconds body_stall{1000};
};

// One whole request handed to a worker.
struct Exchange {
    int socket = -1;    // the client's; written only through send()
    RequestHead head;   // as checked and admitted
    std::string body;   // as long as the head announced
    bool last = false;  // the connection closes after this answer
    const SocketAddresses* addresses = nullptr;

    // Sends what the socket takes at once and keeps the rest, in order, for
    // the connection loop to finish. False once the client has gone away.
    bool send(std::string_view bytes);
    // The same, without a copy of a large answer the socket cannot take whole.
    bool send(std::string&& bytes);

    std::string unsent;           // what the loop still has to write
    std::size_t unsent_from = 0;  // of which this much has gone out already
    bool broken = false;          // the client went away
};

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
    void write_out(const ConnectionPtr& connection, TimePoint now);
    static bool client_took_more(Connection& connection);
    void resume(const ConnectionPtr& connection, TimePoint now);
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
