#include "server/connection_loop.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/envelope.h"
#include "base/text.h"
#include "server/http_answer.h"

namespace vq {
namespace {

using std::chrono::milliseconds;

// Out of descriptors or memory: let open connections finish before accepting again.
constexpr milliseconds ACCEPT_PAUSE{100};
constexpr int LISTEN_BACKLOG = 128;
constexpr std::string_view CONTINUE_ANSWER = "HTTP/1.1 100 Continue\r\n\r\n";

Refusal server_busy() {
    return {503,
            "Server busy",
            "Too many large requests are arriving at once; send this one again shortly.",
            {{"Retry-After", "1"}}};
}

Refusal request_timeout(milliseconds timeout) {
    return {408, "Request timeout",
            "A request must arrive in full within " + std::to_string(timeout.count()) +
                " ms of its first byte."};
}

}  // namespace

bool write_all(int socket, std::string_view bytes, milliseconds timeout) {
    // Waits on the socket itself, so its time is the real clock's.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty()) {
        const std::ptrdiff_t sent = send_some(socket, bytes);
        if (sent > 0) {
            bytes.remove_prefix(std::size_t(sent));
            continue;
        }
        if (sent == IO_FAILED) return false;
        const auto left =
            std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        SocketWait writable{socket, true};
        if (!wait_for_sockets({&writable, 1}, int(left))) return false;
    }
    return true;
}

std::string refusal_answer(const Refusal& refusal, bool with_body) {
    const std::string body = envelope(refusal.title, refusal.details);
    std::string answer = "HTTP/1.1 " + std::to_string(refusal.status) + " ";
    answer.append(reason_phrase(refusal.status)).append("\r\nContent-Type: ");
    answer.append(JSON_CONTENT_TYPE).append("\r\n");
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    answer += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
    for (const auto& [name, value] : refusal.headers) answer += name + ": " + value + "\r\n";
    answer += "\r\n";
    if (with_body) answer += body;
    return answer;
}

struct ConnectionLoop::Connection {
    enum class Phase {
        idle,     // waiting for the first byte of a request
        reading,  // part of a request has arrived
        busy,     // a worker is answering; the loop does not touch it
        closing,  // refused: the rest of what the client sends is dropped
        closed,   // to be removed
    };

    Connection(OwnedSocket socket, const HeadLimits& limits)
        : socket(std::move(socket)), fd(this->socket.get()), reader(limits) {}

    bool live() const { return phase != Phase::closed; }
    bool polled() const { return phase != Phase::busy && phase != Phase::closed; }

    OwnedSocket socket;
    int fd;  // socket's, for the many system calls on it
    Phase phase = Phase::idle;
    TimePoint deadline{};
    std::string input;
    HeadReader reader;
    std::optional<RequestHead> head;  // admitted, waiting for its body
    std::uint64_t body_length = 0;
    BodyBudget::Reservation body;  // room for that body among all connections
    std::size_t answered = 0;
    bool keep_open = false;  // the answering worker's verdict
    bool refused = false;    // a refusal was sent: what follows is dropped
    SocketAddresses addresses;
};

ConnectionLoop::ConnectionLoop(ConnectionSettings settings, Clock& clock, Admit admit,
                               Answer answer)
    : settings_(settings),
      clock_(clock),
      admit_(std::move(admit)),
      answer_(std::move(answer)),
      wake_(WakeEvent::open()),
      stopped_(WakeEvent::open()),
      body_budget_(settings.pending_body_limit),
      workers_(settings.worker_threads) {}

ConnectionLoop::~ConnectionLoop() {
    stop();
    workers_.shutdown();
}

Result<int> ConnectionLoop::listen(const std::string& address, int port) {
    const std::string where = address + ":" + std::to_string(port);
    for (const auto* event : {&wake_, &stopped_})
        if (!*event)
            return std::unexpected(event->error().prefixed("cannot listen on " + where + ": "));
    auto listener = listen_on(address, port, LISTEN_BACKLOG);
    if (!listener) return std::unexpected(listener.error());
    listen_fd_ = std::move(listener->socket);
    return listener->port;
}

void ConnectionLoop::run() {
    if (!wake_ || !stopped_) return;  // listen() has said why
    std::vector<SocketWait> fds;
    std::vector<ConnectionPtr> polled;
    while (!stopping_) {
        auto now = clock_.now();
        take_back_returned(now);
        expire(now);
        std::erase_if(connections_, [](const ConnectionPtr& c) { return !c->live(); });

        fds.assign({SocketWait{wake_->handle()}});
        const bool accepting = listen_fd_ && now >= accept_paused_until_;
        if (accepting) fds.push_back({listen_fd_.get()});
        polled.clear();
        for (const auto& connection : connections_) {
            if (!connection->polled()) continue;
            fds.push_back({connection->fd});
            polled.push_back(connection);
        }
        if (!wait_for_sockets(fds, poll_timeout(now))) break;
        now = clock_.now();
        if (fds[0].ready) wake_->drain();
        const std::size_t first = accepting ? 2 : 1;
        for (std::size_t i = 0; i < polled.size(); ++i)
            if (fds[first + i].ready) receive(polled[i], now);
        // After the reads: making room may close connections polled above.
        if (accepting && fds[1].ready) accept_all(now);
    }
    listen_fd_.reset();
    workers_.shutdown();
    connections_.clear();
    std::lock_guard lock(returned_mutex_);
    returned_.clear();
}

void ConnectionLoop::stop() {
    stopping_ = true;
    if (stopped_) stopped_->signal();
    wake();
}

void ConnectionLoop::wake() {
    if (wake_) wake_->signal();
}

int ConnectionLoop::poll_timeout(TimePoint now) const {
    std::optional<TimePoint> next;
    if (listen_fd_ && now < accept_paused_until_) next = accept_paused_until_;
    for (const auto& connection : connections_)
        if (connection->polled() && (!next || connection->deadline < *next))
            next = connection->deadline;
    if (!next) return -1;
    return int(std::max<std::int64_t>(0, std::chrono::ceil<milliseconds>(*next - now).count()));
}

void ConnectionLoop::accept_all(TimePoint now) {
    for (;;) {
        OwnedSocket socket;
        const AcceptOutcome outcome = accept_connection(listen_fd_.get(), socket);
        if (outcome == AcceptOutcome::retry) continue;
        if (outcome == AcceptOutcome::out_of_resources) accept_paused_until_ = now + ACCEPT_PAUSE;
        if (outcome != AcceptOutcome::accepted) return;
        const int fd = socket.get();
        auto connection = std::make_shared<Connection>(std::move(socket), settings_.head);
        make_room();
        connection->addresses = addresses_of(fd);
        connection->deadline = now + settings_.read_timeout;
        connections_.push_back(std::move(connection));
    }
}

// At the limit, the connection closest to its time-out goes: an idle one
// the client may reopen, or a request that would have failed soon anyway.
// Connections being answered are never pushed out; when every one is, the
// newcomer waits beyond the limit rather than being turned away.
void ConnectionLoop::make_room() {
    const auto live = std::ranges::count_if(connections_, [](auto& c) { return c->live(); });
    if (std::size_t(live) < settings_.max_connections) return;
    Connection* oldest = nullptr;
    for (const auto& connection : connections_)
        if (connection->polled() && (!oldest || connection->deadline < oldest->deadline))
            oldest = connection.get();
    if (oldest) oldest->phase = Connection::Phase::closed;
}

void ConnectionLoop::receive(const ConnectionPtr& connection, TimePoint now) {
    Connection& c = *connection;
    const std::ptrdiff_t got = receive_some(c.fd, receive_buffer_.data(), receive_buffer_.size());
    if (got == 0 || got == IO_FAILED) {
        c.phase = Connection::Phase::closed;
        return;
    }
    if (got < 0 || c.phase == Connection::Phase::closing) return;
    c.input.append(receive_buffer_.data(), std::size_t(got));
    if (c.phase == Connection::Phase::idle) {
        c.phase = Connection::Phase::reading;
        c.deadline = now + settings_.read_timeout;
    }
    advance(connection, now);
}

// Parses what has arrived of the connection's next request: the head is
// checked and admitted once it is whole, then the body is waited for.
// Runs on the loop thread, or on the worker that holds the connection.
ConnectionLoop::Progress ConnectionLoop::take_request(Connection& c) {
    if (!c.head) {
        auto outcome = c.reader.read(c.input);
        if (!outcome) return Progress::incomplete;
        if (!*outcome) return refuse(c, outcome->error(), true), Progress::refused;
        const bool with_body = (*outcome)->method != "HEAD";
        auto length = announced_body_length(**outcome);
        if (!length) return refuse(c, length.error(), with_body), Progress::refused;
        if (auto refusal = admit_(**outcome, *length))
            return refuse(c, *refusal, with_body), Progress::refused;
        auto reservation = body_budget_.reserve(*length);
        if (!reservation) return refuse(c, server_busy(), with_body), Progress::refused;
        c.body = std::move(*reservation);
        c.body_length = *length;
        c.head = std::move(**outcome);
        const std::size_t total = c.head->size + c.body_length;
        c.input.reserve(total);
        // The client waits for this before it sends the body.
        const auto expect = c.head->field("Expect");
        if (c.input.size() < total && expect && text::iequals(*expect, "100-continue"))
            (void)send_some(c.fd, CONTINUE_ANSWER);
    }
    if (c.input.size() < c.head->size + c.body_length) return Progress::incomplete;
    return Progress::whole;
}

void ConnectionLoop::advance(const ConnectionPtr& connection, TimePoint now) {
    switch (take_request(*connection)) {
        case Progress::whole:
            return dispatch(connection);
        case Progress::refused:
            return linger(*connection, now);
        case Progress::incomplete:
            return;
    }
}

// The whole request at the front of the connection's input, taken out of it.
Exchange ConnectionLoop::next_exchange(Connection& c) {
    const std::size_t total = c.head->size + c.body_length;
    Exchange exchange;
    exchange.socket = c.fd;
    exchange.body.assign(c.input, c.head->size, c.body_length);
    exchange.head = std::move(*c.head);
    exchange.last = ++c.answered >= settings_.max_requests_per_connection;
    exchange.addresses = &c.addresses;
    // A copy of what follows, so a large body's buffer goes with its request.
    c.input = c.input.substr(total);
    c.head.reset();
    c.reader.reset();
    return exchange;
}

void ConnectionLoop::dispatch(const ConnectionPtr& connection) {
    Connection& c = *connection;
    c.phase = Connection::Phase::busy;
    auto job = [this, connection, exchange = next_exchange(c),
                body = std::make_shared<BodyBudget::Reservation>(std::move(c.body))]() mutable {
        answer_on_worker(*connection, std::move(exchange), std::move(body));
        hand_back(std::move(connection));
    };
    if (!workers_.submit(std::move(job))) c.phase = Connection::Phase::closed;
}

// Answers the request, then the ones that follow it closely (see follow_up).
void ConnectionLoop::answer_on_worker(Connection& c, Exchange exchange,
                                      std::shared_ptr<BodyBudget::Reservation> body) {
    for (;;) {
        c.keep_open = answer_(exchange);
        body.reset();  // the body's copies are gone with the answer
        if (!c.keep_open || !follow_up(c)) return;
        exchange = next_exchange(c);
        body = std::make_shared<BodyBudget::Reservation>(std::move(c.body));
    }
}

// On the worker that has just answered: waits up to `follow_up` for the
// connection's next request and reads it. True when it arrived whole and is
// to be answered here; otherwise the connection goes back to the loop with
// what has arrived, refused, or closed when the client went away. While
// other requests wait for a worker, this one takes its turn behind them.
bool ConnectionLoop::follow_up(Connection& c) {
    if (stopping_ || workers_.has_waiting_jobs()) return false;
    if (!c.input.empty()) return take_request(c) == Progress::whole;  // pipelined
    const auto wait = std::min(settings_.follow_up, settings_.read_timeout);
    std::array<SocketWait, 2> fds{SocketWait{c.fd}, SocketWait{stopped_->handle()}};
    if (!wait_for_sockets(fds, int(wait.count())) || !fds[0].ready) return false;
    // On the stack: a request is mostly a few hundred bytes, and a large
    // buffer from the heap per request costs more than reading it.
    std::array<char, 16 * 1024> chunk;
    const std::ptrdiff_t got = receive_some(c.fd, chunk.data(), chunk.size());
    if (got > 0) c.input.append(chunk.data(), std::size_t(got));
    if (got == 0 || got == IO_FAILED) {
        c.keep_open = false;
        return false;
    }
    if (got < 0) return false;
    return take_request(c) == Progress::whole;
}

void ConnectionLoop::hand_back(ConnectionPtr connection) {
    {
        std::lock_guard lock(returned_mutex_);
        returned_.push_back(std::move(connection));
    }
    wake();
}

void ConnectionLoop::take_back_returned(TimePoint now) {
    std::vector<ConnectionPtr> back;
    {
        std::lock_guard lock(returned_mutex_);
        back.swap(returned_);
    }
    for (auto& connection : back) {
        if (connection->refused) {
            linger(*connection, now);
            continue;
        }
        if (!connection->keep_open) {
            connection->phase = Connection::Phase::closed;
            continue;
        }
        connection->phase =
            connection->input.empty() ? Connection::Phase::idle : Connection::Phase::reading;
        connection->deadline = now + settings_.read_timeout;
        // A pipelined request may already be here in full.
        advance(connection, now);
    }
}

// Also on a worker: the loop starts the connection's lingering (linger())
// when the connection is its own again.
void ConnectionLoop::refuse(Connection& c, const Refusal& refusal, bool with_body) {
    const std::string answer = refusal_answer(refusal, with_body);
    (void)send_some(c.fd, answer);
    shutdown_sending(c.fd);
    c.refused = true;
    std::string().swap(c.input);
    c.head.reset();
    c.body = {};
}

void ConnectionLoop::linger(Connection& c, TimePoint now) {
    c.phase = Connection::Phase::closing;
    c.deadline = now + settings_.linger;
}

void ConnectionLoop::expire(TimePoint now) {
    for (const auto& connection : connections_) {
        Connection& c = *connection;
        if (!c.polled() || c.deadline > now) continue;
        if (c.phase != Connection::Phase::reading) {
            c.phase = Connection::Phase::closed;
            continue;
        }
        refuse(c, request_timeout(settings_.read_timeout), true);
        linger(c, now);
    }
}

}  // namespace vq
