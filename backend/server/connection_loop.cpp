#include "server/connection_loop.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/envelope.h"
#include "base/text.h"
#include "server/http_answer.h"
#include "server/socket_queue.h"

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

Refusal body_stalled(milliseconds stall) {
    return {408, "Request timeout",
            "A request body must keep arriving: nothing came for " +
                std::to_string(stall.count()) + " ms."};
}

Refusal request_timeout(milliseconds timeout) {
    return {408, "Request timeout",
            "A request must arrive in full within " + std::to_string(timeout.count()) +
                " ms of its first byte."};
}

}  // namespace

// Sends what the socket takes without waiting: the count sent, or nothing
// once the client has gone away.
static std::optional<std::size_t> send_now(int socket, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const std::ptrdiff_t got = send_some(socket, bytes.substr(sent));
        if (got > 0) {
            sent += std::size_t(got);
            continue;
        }
        if (got == IO_FAILED) return std::nullopt;
        break;  // the socket takes no more for now
    }
    return sent;
}

bool Exchange::send(std::string_view bytes) {
    if (broken) return false;
    if (unsent.empty()) {
        const auto sent = send_now(socket, bytes);
        if (!sent) return !(broken = true);
        bytes.remove_prefix(*sent);
    }
    unsent.append(bytes);
    return true;
}

bool Exchange::send(std::string&& bytes) {
    if (broken || !unsent.empty() || bytes.size() < 64 * 1024)
        return send(std::string_view(bytes));
    const auto sent = send_now(socket, bytes);
    if (!sent) return !(broken = true);
    if (*sent < bytes.size()) {
        unsent = std::move(bytes);
        unsent_from = *sent;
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
        writing,  // the rest of an answer is going out as the client takes it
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
    TimePoint deadline{};          // the next one: of the phase, or a stalled body's
    TimePoint request_deadline{};  // the whole request's, from its first byte
    bool stalled = false;          // the deadline that passed was the body's
    std::string input;
    HeadReader reader;
    std::optional<RequestHead> head;  // admitted, waiting for its body
    std::uint64_t body_length = 0;
    BodyBudget::Reservation body;  // room for that body among all connections
    std::size_t answered = 0;
    std::string output;  // the part of the last answer still to be written
    std::size_t output_from = 0;
    std::optional<std::size_t> queued;  // unsent_in_system() when last looked at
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
            const bool writing = connection->phase == Connection::Phase::writing;
            fds.push_back({connection->fd, writing});
            polled.push_back(connection);
        }
        if (!wait_for_sockets(fds, poll_timeout(now))) break;
        now = clock_.now();
        if (fds[0].ready) wake_->drain();
        const std::size_t first = accepting ? 2 : 1;
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (!fds[first + i].ready) continue;
            if (polled[i]->phase == Connection::Phase::writing)
                write_out(polled[i], now);
            else
                receive(polled[i], now);
        }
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
        c.request_deadline = now + settings_.read_timeout;
        c.deadline = c.request_deadline;
    }
    advance(connection, now);
    if (c.phase == Connection::Phase::reading && c.head && c.body_length > 0) {
        // Every piece of the body gives it another stall time.
        const auto stall_end = now + std::min(settings_.body_stall, settings_.read_timeout);
        c.stalled = stall_end < c.request_deadline;
        c.deadline = std::min(c.request_deadline, stall_end);
    }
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
        c.body = *body_budget_.reserve(0);
        c.body_length = *length;
        c.head = std::move(**outcome);
        const std::size_t total = c.head->size + c.body_length;
        // The client waits for this before it sends the body.
        const auto expect = c.head->field("Expect");
        if (c.input.size() < total && expect && text::iequals(*expect, "100-continue"))
            (void)send_now(c.fd, CONTINUE_ANSWER);
    }
    const std::uint64_t received =
        std::min<std::uint64_t>(c.input.size() - c.head->size, c.body_length);
    if (!c.body.grow_to(received)) {
        const bool with_body = c.head->method != "HEAD";
        return refuse(c, server_busy(), with_body), Progress::refused;
    }
    if (received < c.body_length) return Progress::incomplete;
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
        c.keep_open = answer_(exchange) && !exchange.broken;
        body.reset();  // the body's copies are gone with the answer
        if (!exchange.broken) {
            c.output = std::move(exchange.unsent);
            c.output_from = exchange.unsent_from;
        }
        // The loop writes what the client has not taken yet.
        if (!c.output.empty() || !c.keep_open || !follow_up(c)) return;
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
        if (!connection->output.empty()) {
            connection->phase = Connection::Phase::writing;
            connection->deadline = now + settings_.read_timeout;
            connection->queued = unsent_in_system(connection->fd);
            continue;
        }
        resume(connection, now);
    }
}

// After an answer has gone out in full: the next request, or the end.
void ConnectionLoop::resume(const ConnectionPtr& connection, TimePoint now) {
    if (!connection->keep_open) {
        connection->phase = Connection::Phase::closed;
        return;
    }
    connection->phase =
        connection->input.empty() ? Connection::Phase::idle : Connection::Phase::reading;
    connection->deadline = now + settings_.read_timeout;
    connection->request_deadline = connection->deadline;
    connection->stalled = false;
    // A pipelined request may already be here in full.
    advance(connection, now);
}

// The deadline is on progress: each piece the client takes gives it another
// `read_timeout` for the next.
void ConnectionLoop::write_out(const ConnectionPtr& connection, TimePoint now) {
    Connection& c = *connection;
    const auto sent = send_now(c.fd, std::string_view(c.output).substr(c.output_from));
    if (!sent) {
        c.phase = Connection::Phase::closed;
        return;
    }
    if (*sent == 0) return;
    c.output_from += *sent;
    c.deadline = now + settings_.read_timeout;
    c.queued = unsent_in_system(c.fd);
    if (c.output_from < c.output.size()) return;
    std::string().swap(c.output);
    c.output_from = 0;
    resume(connection, now);
}

// Also on a worker: the loop starts the connection's lingering (linger())
// when the connection is its own again.
void ConnectionLoop::refuse(Connection& c, const Refusal& refusal, bool with_body) {
    const std::string answer = refusal_answer(refusal, with_body);
    (void)send_now(c.fd, answer);
    shutdown_sending(c.fd);
    c.refused = true;
    std::string().swap(c.input);
    c.head.reset();
    c.body = {};
}

// Whether the client has taken some of what the system held for it since
// the last look, though not enough yet for the loop to write more.
bool ConnectionLoop::client_took_more(Connection& c) {
    const auto queued = unsent_in_system(c.fd);
    const bool took = queued && c.queued && *queued < *c.queued;
    c.queued = queued;
    return took;
}

void ConnectionLoop::linger(Connection& c, TimePoint now) {
    c.phase = Connection::Phase::closing;
    c.deadline = now + settings_.linger;
}

void ConnectionLoop::expire(TimePoint now) {
    for (const auto& connection : connections_) {
        Connection& c = *connection;
        if (!c.polled() || c.deadline > now) continue;
        if (c.phase == Connection::Phase::writing && client_took_more(c)) {
            c.deadline = now + settings_.read_timeout;
            continue;
        }
        if (c.phase != Connection::Phase::reading) {
            // Idle, lingering, or an answer the client stopped taking.
            c.phase = Connection::Phase::closed;
            continue;
        }
        refuse(c, c.stalled ? body_stalled(std::min(settings_.body_stall, settings_.read_timeout))
                            : request_timeout(settings_.read_timeout),
               true);
        linger(c, now);
    }
}

}  // namespace vq
